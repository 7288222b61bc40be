// The plain rewrite bench/compare measures the filter against: for each file, read it whole,
// write the same bytes to a new file beside it, flush that to disk, rename it over the
// original and flush the folder. This is the file work a filter run does, without the filter.
// Reads and writes go through the same kind of whole-file buffer as the working image.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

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
        if (got <= 0)
            return false;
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

bool Rewrite(const std::string& path)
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
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    if (!ReadAll(in.get(), bytes.get(), size))
        return Fail("cannot read", path);

    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? "" : folder) + "." + name + ".plain-XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return Fail("cannot create a file beside", path);
    if (!WriteAll(out, bytes.get(), size) || ::fchmod(out, info.st_mode & 07777) != 0 || ::fsync(out) != 0) {
        ::close(out);
        ::unlink(temp.c_str());
        return Fail("cannot write", path);
    }
    if (::close(out) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: plain-rewrite FILE...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 1; i < argc; ++i)
        failed += !Rewrite(argv[i]);
    return failed ? 1 : 0;
}
