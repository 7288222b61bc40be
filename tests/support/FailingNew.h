#pragma once
// An injected allocation failure: while a FailingNew lives, every new[] of at least its size
// raises std::bad_alloc, as a full memory would. Programs started with the library preloaded
// (LD_PRELOAD) take the size from the environment variable below instead.

#include <cstddef>

constexpr const char* kFailNewFromVariable = "TAVREL_FAIL_NEW_FROM";

class FailingNew {
public:
    explicit FailingNew(std::size_t from);
    ~FailingNew();
    FailingNew(const FailingNew&) = delete;
    FailingNew& operator=(const FailingNew&) = delete;
};
