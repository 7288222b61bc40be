// The tests' main: GoogleTest's own, and a failed suite set-up counted as the failure it is.
// Every test reads the program's English texts, whatever the language of the machine's
// desktop, unless it is a test of a translation, which names its language.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SuiteSetUpFailures.h"

int main(int argc, char** argv)
{
#ifndef _WIN32
    if (!std::getenv("TAVREL_TEST_LANGUAGE")) {
        ::unsetenv("LANGUAGE");
        ::setenv("LC_ALL", "C.UTF-8", 1);
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    FailTestsOfFailedSuiteSetUps();
    return RUN_ALL_TESTS();
}
