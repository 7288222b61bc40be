#pragma once
// Temporary folders and byte-built fixtures for tests on real files.

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

#ifndef _WIN32
// Limits the size of any file this process writes, as a full disk would, until the object
// ends. A write past the limit fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved {};
    void (*m_signal)(int) = SIG_DFL;
};
#endif

// A folder of a name nobody else can have chosen, made in parent.
inline std::string MakeUniqueFolder(const std::filesystem::path& parent)
{
#ifdef _WIN32
    // No mkdtemp here: an exclusive create under a random name does its job.
    std::random_device source;
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "tavrel-test-%08x%08x", source(), source());
        std::error_code error;
        if (std::filesystem::create_directory(parent / name, error))
            return (parent / name).make_preferred().string();
        if (error)
            return {};
    }
#else
    std::string pattern = (parent / "tavrel-test-XXXXXX").string();
    return ::mkdtemp(pattern.data());
#endif
}

// The separator the system writes its paths with, which a full path shows.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// A fresh folder under the system's temporary folder, removed with everything in it. Its
// paths are in the system's own spelling: on Windows, names given with '/' get a backslash.
class TempDir {
public:
    TempDir() : m_path(MakeUniqueFolder(std::filesystem::temp_directory_path())) {}
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
#ifdef _WIN32
        // Windows removes no read-only file.
        for (auto entry = std::filesystem::recursive_directory_iterator(m_path, ignored);
             entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored))
            std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ignored);
#endif
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string path(std::string name) const
    {
        std::replace(name.begin(), name.end(), '/', kPathSeparator);
        return m_path + kPathSeparator + name;
    }
    const std::string& str() const { return m_path; }
    // Names in the folder, hidden ones included, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    std::string m_path;
};

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PutU32(Bytes& bytes, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutU16(Bytes& bytes, size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint32_t Stride(std::uint32_t width)
{
    return (width * 3 + 3) / 4 * 4;
}

// A classic 24-bit BMP: 14 + infoSize bytes of headers, gap bytes that belong to no pixel
// (a colour table or masks), then height rows of padded pixels from the pixel-data offset,
// then trailing bytes. Pixels are filled by fill(row, column) -> {blue, green, red}; padding
// and trailing bytes get recognisable values so a test can see they were kept.
struct BmpShape {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t infoSize = 40;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    size_t trailing = 0;
    size_t gap = 0;
};

inline size_t PixelOffset(const BmpShape& shape)
{
    return 14 + shape.infoSize + shape.gap;
}

template <typename Fill>
Bytes MakeBmp(const BmpShape& shape, Fill fill)
{
    const size_t offset = PixelOffset(shape);
    const size_t rows = static_cast<size_t>(Stride(shape.width)) * shape.height;
    Bytes bytes(offset + rows + shape.trailing, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutU32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    PutU32(bytes, 10, static_cast<std::uint32_t>(offset));
    PutU32(bytes, 14, shape.infoSize);
    PutU32(bytes, 18, shape.width);
    PutU32(bytes, 22, shape.height);
    PutU16(bytes, 26, 1);
    PutU16(bytes, 28, shape.bitCount);
    PutU32(bytes, 30, shape.compression);
    for (size_t i = 54; i < 14 + shape.infoSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i % 16);  // Extra header bytes.
    for (size_t i = 14 + shape.infoSize; i < offset; ++i)
        bytes[i] = static_cast<std::uint8_t>(0x30 + i % 7);  // The gap: colours the filter would change.
    for (std::uint32_t row = 0; row < shape.height; ++row) {
        const size_t start = offset + static_cast<size_t>(row) * Stride(shape.width);
        for (std::uint32_t column = 0; column < shape.width; ++column) {
            const auto bgr = fill(row, column);
            bytes[start + column * 3] = bgr[0];
            bytes[start + column * 3 + 1] = bgr[1];
            bytes[start + column * 3 + 2] = bgr[2];
        }
        for (size_t pad = shape.width * 3; pad < Stride(shape.width); ++pad)
            bytes[start + pad] = 0xEE;
    }
    for (size_t i = offset + rows; i < bytes.size(); ++i)
        bytes[i] = 0xDD;
    return bytes;
}

inline Bytes MakeBmp(const BmpShape& shape)
{
    return MakeBmp(shape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row * 37 + column * 11),
                                           static_cast<std::uint8_t>(row * 5 + column * 101),
                                           static_cast<std::uint8_t>(row * 53 + column * 7)};
    });
}

// A 768-byte palette whose first entries are the given red, green, blue triples, the rest 0.
inline Bytes MakePalette(const std::vector<std::array<std::uint8_t, 3>>& entries, size_t size = 768)
{
    Bytes bytes(size, 0);
    for (size_t k = 0; k < entries.size() && 3 * k + 2 < size; ++k)
        for (size_t c = 0; c < 3; ++c)
            bytes[3 * k + c] = entries[k][c];
    return bytes;
}

// Every grey level 0, 15, ..., 225 as entries 0 to 15: any grey reduces to a colour it holds.
inline Bytes GreyLevelPalette(size_t size = 768)
{
    std::vector<std::array<std::uint8_t, 3>> entries;
    for (int level = 0; level < 16; ++level)
        entries.push_back({std::uint8_t(level * 15), std::uint8_t(level * 15), std::uint8_t(level * 15)});
    return MakePalette(entries, size);
}

// Which of the 16 searched entries the rule gives a pixel, the first of equal ones, or 16 when
// it turns black.
inline unsigned ExpectedEntry(std::array<std::uint8_t, 3> bgr, const Bytes& palette)
{
    const std::uint8_t r = bgr[2] / 17 * 15, g = bgr[1] / 17 * 15, b = bgr[0] / 17 * 15;
    for (unsigned k = 0; k < 16; ++k)
        if (palette[3 * k] == r && palette[3 * k + 1] == g && palette[3 * k + 2] == b)
            return k;
    return 16;
}

// A palette whose 16 searched entries are the given ones, then a colour no pixel reduces to,
// so that no searched entry is black unless given.
inline Bytes SearchedPalette(std::vector<std::array<std::uint8_t, 3>> entries)
{
    entries.resize(std::max<std::size_t>(entries.size(), 16), {1, 2, 3});
    return MakePalette(entries);
}

// The expected result of filtering one channel triple, from the rule itself.
inline std::array<std::uint8_t, 3> ExpectedFilter(std::array<std::uint8_t, 3> bgr, const Bytes& palette)
{
    const std::uint8_t r = bgr[2] / 17 * 15, g = bgr[1] / 17 * 15, b = bgr[0] / 17 * 15;
    for (size_t k = 0; k < 16; ++k)
        if (palette[3 * k] == r && palette[3 * k + 1] == g && palette[3 * k + 2] == b)
            return {b, g, r};
    return {0, 0, 0};
}

// What filtering must make of an original built by MakeBmp: only the pixel bytes change.
inline Bytes FilteredBmp(const Bytes& original, const BmpShape& shape, const Bytes& palette)
{
    Bytes expected = original;
    const size_t offset = PixelOffset(shape);
    for (std::uint32_t row = 0; row < shape.height; ++row)
        for (std::uint32_t column = 0; column < shape.width; ++column) {
            const size_t at = offset + static_cast<size_t>(row) * Stride(shape.width) + column * 3;
            const auto out = ExpectedFilter({original[at], original[at + 1], original[at + 2]}, palette);
            std::copy(out.begin(), out.end(), expected.begin() + at);
        }
    return expected;
}
