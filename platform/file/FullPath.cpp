#include "FullPath.h"

#include <unistd.h>

#include <string>
#include <vector>

CString AfxFullPath(const char* name)
{
    std::string path = name ? name : "";
    if (path.empty())
        return CString();
    if (path.front() != '/') {
        std::string cwd(4096, '\0');
        if (!getcwd(cwd.data(), cwd.size()))
            return CString(path);
        cwd.resize(cwd.find('\0'));
        path = cwd + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const auto& part : parts)
        full += "/" + part;
    return CString(full.empty() ? std::string("/") : full);
}
