// The plain rewrites scripts/compare measures the filter against: for each file, read it, write
// the same bytes to a new file beside it, flush that to disk, rename it over the original and
// flush the folder. This is the file work a filter run does, without the filter.
//
// By default each file is read whole into a buffer of its size, as a whole-file working image
// holds it. With --stream the files go through one buffer of 1 MiB, reused for every piece of
// every file, and each piece gets one pass that reads and writes every byte before it is
// written out, which is what a filter streaming through a small buffer cannot do with less.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kPieceSize = std::size_t{1} << 20;

// Zero, but read through a volatile so that the compiler can neither drop the pass over the
// bytes nor fold it away.
volatile std::uint8_t g_passKey = 0;

bool Fail(const char* operation, const std::string& path)
{
    std::fprintf(stderr, "plain-rewrite: %s %s: %s\n", operation, path.c_str(), std::strerror(errno));
    return false;
}

bool ReadAll(int fd, std::uint8_t* buffer, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* buffer, std::size_t count)
{
    while (count > 0) {
        const ssize_t put = ::write(fd, buffer, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        buffer += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// Copies count bytes from in to out a piece at a time through piece, kPieceSize bytes long.
bool StreamAll(int in, int out, std::size_t count, std::uint8_t* piece)
{
    while (count > 0) {
        const std::size_t length = count < kPieceSize ? count : kPieceSize;
        if (!ReadAll(in, piece, length))
            return false;
        // Eight bytes at a time, so that the pass costs what one plain pass over memory does.
        const std::uint8_t key = g_passKey;
        const std::uint64_t wideKey = key * std::uint64_t{0x0101010101010101};
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, piece + i, 8);
            word ^= wideKey;
            std::memcpy(piece + i, &word, 8);
        }
        for (; i < length; ++i)
            piece[i] ^= key;
        if (!WriteAll(out, piece, length))
            return false;
        count -= length;
    }
    return true;
}

// Holds a file descriptor and closes it when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Rewrites one file, whole when piece is null and through piece otherwise.
bool Rewrite(const std::string& path, std::uint8_t* piece)
{
    // The original stays open until its replacement is in place, as it does when Tavrel saves
    // (there it is held locked), so that freeing the old blocks falls at the same moment.
    const Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return Fail("cannot open", path);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return Fail("cannot stat", path);
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    std::unique_ptr<std::uint8_t[]> whole;
    if (!piece) {
        whole.reset(new std::uint8_t[size]);
        if (!ReadAll(in.get(), whole.get(), size))
            return Fail("cannot read", path);
    }

    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? "" : folder) + "." + name + ".plain-XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return Fail("cannot create a file beside", path);
    const bool copied = piece ? StreamAll(in.get(), out, size, piece) : WriteAll(out, whole.get(), size);
    if (!copied || ::fchmod(out, info.st_mode & 07777) != 0 || ::fsync(out) != 0) {
        const int error = errno;
        ::close(out);
        ::unlink(temp.c_str());
        errno = error;
        return Fail("cannot rewrite", path);
    }
    if (::close(out) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return Fail("cannot replace", path);
    }
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool stream = argc > 1 && std::strcmp(argv[1], "--stream") == 0;
    const int first = stream ? 2 : 1;
    if (argc <= first) {
        std::fprintf(stderr, "usage: plain-rewrite [--stream] FILE...\n");
        return 2;
    }
    std::unique_ptr<std::uint8_t[]> piece(stream ? new std::uint8_t[kPieceSize] : nullptr);
    int failed = 0;
    for (int i = first; i < argc; ++i)
        failed += !Rewrite(argv[i], piece.get());
    return failed ? 1 : 0;
}
