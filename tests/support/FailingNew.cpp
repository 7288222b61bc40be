/*
 * Replaces the global operator new[] so that an array allocation at or above a threshold throws
 * std::bad_alloc. The threshold is the lower of two: the size a live FailingNew stores in a shared
 * atomic, and the size read once from the environment.
 */
#include "FailingNew.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so that allocations made before any constructor runs see it.
std::atomic<std::size_t> g_failFrom{SIZE_MAX};

std::size_t FromEnvironment()
{
    const char* text = std::getenv(kFailNewFromVariable);
    return text && *text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : SIZE_MAX;
}

}  // namespace

FailingNew::FailingNew(std::size_t from)
{
    g_failFrom = from;
}

FailingNew::~FailingNew()
{
    g_failFrom = SIZE_MAX;
}

void* operator new[](std::size_t size)
{
    static const std::size_t environment = FromEnvironment();
    if (size >= g_failFrom.load(std::memory_order_relaxed) || size >= environment)
        throw std::bad_alloc();
    // A zero-size request asks malloc for one byte, so each new[] still gets its own non-null
    // block.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
