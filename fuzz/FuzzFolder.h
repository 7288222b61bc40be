#pragma once
// The one file a fuzz target writes each input to, in a private folder that is removed at
// exit. /dev/shm keeps the per-input rename and flush off the disk.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz {

inline std::string& FolderPath()
{
    static std::string folder;
    return folder;
}

inline void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(FolderPath(), ignored);
}

inline const std::string& Folder()
{
    std::string& folder = FolderPath();
    if (folder.empty()) {
        std::string base = std::filesystem::temp_directory_path().string();
        if (const char* chosen = std::getenv("TAVREL_FUZZ_DIR"))
            base = chosen;
        else if (::access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        std::string pattern = base + "/tavrel-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder = pattern;
        std::atexit(RemoveFolder);
    }
    return folder;
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) {
        std::perror("write");
        std::abort();
    }
}

// Names in the folder, hidden ones included; a leftover temporary file shows up here.
inline size_t EntryCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder()))
        ++count;
    return count;
}

// Ends the run with a message libFuzzer records alongside the input.
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzz
