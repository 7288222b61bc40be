// The preloaded failure's reach into a program that has the C++ runtime linked in: that
// program's operator new[] is its own, which no preloaded library can stand in for, but it
// takes its memory from the C library's malloc, which one can. Every malloc of the size in
// kFailNewFromVariable or more fails, as a full memory would.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FailingNew.h"

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size)
{
    // Read once, without a guard: the first call comes before any thread is started.
    static std::size_t from = 0;
    if (from == 0) {
        const char* text = std::getenv(kFailNewFromVariable);
        from = text && *text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : SIZE_MAX;
    }
    if (size >= from) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
