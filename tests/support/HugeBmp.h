#pragma once
// A BMP too large to hold in memory under a limit: its header states 8000 x 170000 pixels
// (4.08 GB of rows, just inside BMP's 32-bit size field) and the rest of the file is a hole,
// so it takes no disk space. With the address space limited, loading it fails to allocate.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "TestFiles.h"

constexpr std::uint32_t kHugeWidth = 8000, kHugeHeight = 170000;
constexpr std::uint64_t kHugeLength = 54 + std::uint64_t{kHugeWidth} * 3 * kHugeHeight;

// False where the file system holds no sparse file of that size.
inline bool MakeHugeBmp(const std::string& path)
{
    Bytes header = MakeBmp(BmpShape{0, 0});
    PutU32(header, 2, static_cast<std::uint32_t>(kHugeLength));
    PutU32(header, 18, kHugeWidth);
    PutU32(header, 22, kHugeHeight);
    WriteBytes(path, header);
    return ::truncate(path.c_str(), static_cast<off_t>(kHugeLength)) == 0;
}

// Whether the file is as MakeHugeBmp left it: its length, its header, and still a hole, so
// nothing was ever written into it.
inline bool IsUntouchedHugeBmp(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != kHugeLength ||
        static_cast<std::uint64_t>(info.st_blocks) * 512 > (std::uint64_t{1} << 20))
        return false;
    std::ifstream in(path, std::ios::binary);
    Bytes header(54);
    in.read(reinterpret_cast<char*>(header.data()), 54);
    Bytes expected = MakeBmp(BmpShape{0, 0});
    PutU32(expected, 2, static_cast<std::uint32_t>(kHugeLength));
    PutU32(expected, 18, kHugeWidth);
    PutU32(expected, 22, kHugeHeight);
    return header == expected;
}

// Lets the process map at most margin bytes more than it has mapped now, until the object
// ends; only the soft limit moves, so the old one can be put back.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t margin)
    {
        ::getrlimit(RLIMIT_AS, &m_saved);
        std::ifstream status("/proc/self/status");
        std::string key;
        std::uint64_t kilobytes = 0;
        while (status >> key && key != "VmSize:")
            status.ignore(4096, '\n');
        status >> kilobytes;
        rlimit limit = m_saved;
        limit.rlim_cur = kilobytes * 1024 + margin;
        if (m_saved.rlim_max != RLIM_INFINITY && limit.rlim_cur > m_saved.rlim_max)
            limit.rlim_cur = m_saved.rlim_max;
        m_set = kilobytes > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &m_saved); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_saved {};
    bool m_set = false;
};
