#pragma once
// A skip for a case this machine may not allow (a mount namespace, a resource limit, test
// users). CI sets TAVREL_REQUIRE_ALL_CASES=1 on machines that allow every case, and there
// such a skip is a failure: a case that silently stops running is a regression.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

constexpr const char* kRequireAllCasesVariable = "TAVREL_REQUIRE_ALL_CASES";

inline bool AllCasesRequired()
{
    const char* value = std::getenv(kRequireAllCasesVariable);
    return value && std::strcmp(value, "1") == 0;
}

// Ends the test as skipped, with the reason, or as failed where every case must run.
#define SKIP_WHERE_NOT_ALLOWED(reason)                                                             \
    do {                                                                                           \
        if (AllCasesRequired())                                                                    \
            FAIL() << "this case must run here (" << kRequireAllCasesVariable << "=1), but " << (reason); \
        GTEST_SKIP() << (reason);                                                                  \
    } while (false)
