#include "LanguageSteps.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::vector<std::string> AfxSystemLanguages()
{
    // The messages locale, as setlocale would choose it from the environment.
    std::string locale = Variable("LC_ALL");
    if (locale.empty())
        locale = Variable("LC_MESSAGES");
    if (locale.empty())
        locale = Variable("LANG");
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
        return {};
    std::vector<std::string> languages;
    // LANGUAGE, a list of languages by colons, comes before the locale where it is set.
    const std::string list = Variable("LANGUAGE");
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start)
            languages.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    if (languages.empty())
        languages.push_back(locale);
    return languages;
}

std::vector<std::string> AfxLocaleFolders()
{
    std::vector<std::string> folders;
    if (const std::string chosen = Variable("TAVREL_LOCALEDIR"); !chosen.empty())
        folders.push_back(chosen);
    // Installed, the catalogues lie in share/locale beside the program's bin folder; in a build
    // tree, in share/locale of the build, beside the programs' own folders.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string folder(self, static_cast<std::size_t>(length));
        folder.erase(folder.find_last_of('/'));
        if (const std::size_t parent = folder.find_last_of('/'); parent != std::string::npos)
            folders.push_back(folder.substr(0, parent) + "/share/locale");
    }
    return folders;
}
