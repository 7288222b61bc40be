// Writers with known durability faults, and one without, for the crash-state harness's own
// tests: each "filters" a file by turning every byte over (x ^ 0x5A) and says so as
// tavrel-filter -v does.
//
//   toy-writer rename-unflushed FILE...  new content under FILE.toy-new, renamed over FILE; no flush
//   toy-writer rename-flushed FILE...    the same, the file flushed before the rename, its folder after
//   toy-writer overwrite FILE...         FILE overwritten where it is, with no backup, then flushed
//   toy-writer recover FOLDER            removes the FILE.toy-new leftovers in FOLDER
//   toy-writer keep-copy-unflushed FILE...    keeps a copy of FILE in a run folder of
//                                        $XDG_CACHE_HOME/tavrel, not flushed, with a flushed
//                                        record, then replaces FILE as rename-flushed does
//   toy-writer keep-record-unflushed FILE...  the same, the copy flushed but the record not
//   toy-writer keep-flushed FILE...           the same, both flushed
// recover also removes the run folder when it has no record of its kept copy yet.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

bool FlushFolder(const std::string& path)
{
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    const bool flushed = folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0)
        ::close(folder);
    return flushed;
}

// Writes a file of text under name; flushed: under a temporary name, flushed, then renamed.
bool WriteFile(const std::string& name, const std::vector<unsigned char>& bytes, bool flushed)
{
    const std::string at = flushed ? name + ".toy-tmp" : name;
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || !WriteAll(fd, bytes, 0) || (flushed && ::fsync(fd) != 0))
        return false;
    ::close(fd);
    return !flushed || ::rename(at.c_str(), name.c_str()) == 0;
}

std::vector<unsigned char> Text(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Keeps the original of path in a run folder as tavrel-filter lays one out, in the order the
// flags say, before path is replaced.
bool Keep(const std::string& path, bool copyFlushed, bool recordFlushed)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (!cache)
        return false;
    const std::string backups = std::string(cache) + "/tavrel", run = backups + "/run-toy";
    for (const std::string& folder : {std::string(cache), backups, run}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (!FlushFolder(FolderOf(folder)))
            return false;
    }
    std::vector<unsigned char> original = Turned(path);
    for (unsigned char& byte : original)
        byte ^= 0x5A;
    if (!WriteFile(run + "/run.toy.record", Text("tavrel run 1\nstarted 0\npalette toy\n"), true) ||
        !WriteFile(run + "/k-toy", original, copyFlushed) || !FlushFolder(run))
        return false;
    const std::string record = "tavrel kept 1\nkept k-toy\nbefore 0 0\nafter 0 0\nlength 0\nchanged 0.000000000\nhash 0\noriginal " +
                               std::to_string(original.size()) + "\npath " + path + "\n";
    return WriteFile(run + "/k-toy.record", Text(record), recordFlushed) && FlushFolder(run);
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
    // A run folder whose kept copy has no record yet is a killed run's.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string run = std::string(cache ? cache : "") + "/tavrel/run-toy";
    if (cache && ::access((run + "/k-toy.record").c_str(), F_OK) != 0) {
        for (const char* name : {"/k-toy", "/k-toy.toy-tmp", "/k-toy.record.toy-tmp", "/run.toy.record", "/run.toy.record.toy-tmp"})
            ::unlink((run + name).c_str());
        ::rmdir(run.c_str());
    }
    ::unlink((run + "/k-toy.record.toy-tmp").c_str());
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
                          : mode == "keep-copy-unflushed"   ? Keep(argv[i], false, true) && Replace(argv[i], true)
                          : mode == "keep-record-unflushed" ? Keep(argv[i], true, false) && Replace(argv[i], true)
                          : mode == "keep-flushed"          ? Keep(argv[i], true, true) && Replace(argv[i], true)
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
