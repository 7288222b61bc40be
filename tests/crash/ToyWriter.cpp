// Writers with known durability faults, and one without, for the crash-state harness's own
// tests: each "filters" a file by turning every byte over (x ^ 0x5A) and says so as
// tavrel-filter -v does.
//
//   toy-writer rename-unflushed FILE...  new content under FILE.toy-new, renamed over FILE; no flush
//   toy-writer rename-flushed FILE...    the same, the file flushed before the rename, its folder after
//   toy-writer overwrite FILE...         FILE overwritten where it is, with no backup, then flushed
//   toy-writer recover FOLDER            removes the FILE.toy-new leftovers in FOLDER

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Turned(const std::string& path)
{
    std::vector<unsigned char> bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    for (int c; (c = std::fgetc(in)) != EOF;)
        bytes.push_back(static_cast<unsigned char>(c ^ 0x5A));
    std::fclose(in);
    return bytes;
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes, off_t at)
{
    return ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool Replace(const std::string& path, bool flush)
{
    const std::vector<unsigned char> bytes = Turned(path);
    const std::string hidden = path + ".toy-new";
    const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || !WriteAll(fd, bytes, 0) || (flush && ::fsync(fd) != 0))
        return false;
    ::close(fd);
    if (::rename(hidden.c_str(), path.c_str()) != 0)
        return false;
    if (flush) {
        const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || ::fsync(folder) != 0)
            return false;
        ::close(folder);
    }
    return true;
}

bool Overwrite(const std::string& path)
{
    const std::vector<unsigned char> bytes = Turned(path);
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0 || !WriteAll(fd, bytes, 0) || ::fsync(fd) != 0)
        return false;
    ::close(fd);
    return true;
}

bool Recover(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".toy-new") == 0)
            leftovers.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& leftover : leftovers)
        ::unlink(leftover.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    if (mode == "recover")
        return Recover(argv[2]) ? 0 : 1;
    for (int i = 2; i < argc; ++i) {
        const bool done = mode == "rename-unflushed" ? Replace(argv[i], false)
                          : mode == "rename-flushed" ? Replace(argv[i], true)
                          : mode == "overwrite"      ? Overwrite(argv[i])
                                                     : false;
        if (!done) {
            std::fprintf(stderr, "toy-writer: cannot %s %s: %s\n", mode.c_str(), argv[i], std::strerror(errno));
            return 1;
        }
        std::printf("filtered %s (%s)\n", argv[i], mode == "overwrite" ? "in place" : "replaced");
        std::fflush(stdout);
    }
    return 0;
}
