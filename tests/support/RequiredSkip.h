#pragma once
// A skip for a case this machine may not allow (a mount namespace, a resource limit, test
// users). CI sets TAVREL_REQUIRE_ALL_CASES=1 on machines that allow every case, and there
// such a skip is a failure: a case that silently stops running is a regression.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Says that part of a case was left out because this machine does not allow it (a processor
// that lacks an instruction set, say). scripts/list-skips lists the line; where every case must
// run, the part left out fails the test, as a skip would.
inline void PartNotAllowedHere(const std::string& what)
{
    std::printf("Not tested here: %s\n", what.c_str());
    std::fflush(stdout);
    if (AllCasesRequired())
        ADD_FAILURE() << "this part must run here (" << kRequireAllCasesVariable << "=1), but it was left out: " << what;
}

// Says that part of a case was left out because this build cannot run it (the sanitizers'
// runtime gets in its way); the plain build runs it, so this is listed but never fails.
inline void PartNotInThisBuild(const std::string& what)
{
    std::printf("Not tested here: %s\n", what.c_str());
    std::fflush(stdout);
}

#ifdef _WIN32
#include <windows.h>

// Wine's version when the tests run under Wine rather than Windows: its ntdll alone has
// wine_get_version.
inline const char* WineVersion()
{
    using Version = const char* (*)();
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto version = ntdll ? reinterpret_cast<Version>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version"))) : nullptr;
    return version ? version() : nullptr;
}

// Ends the test as skipped under Wine, which does not do what the case checks as Windows does.
// No machine setting can make Wine do it, so this skip never fails, even where every case must
// run; on Windows the case runs.
#define SKIP_UNDER_WINE(reason)                                                                    \
    do {                                                                                           \
        if (const char* wine = WineVersion())                                                      \
            GTEST_SKIP() << "Wine " << wine << " " << (reason);                                    \
    } while (false)
#endif
