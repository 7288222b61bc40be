// The tests' main: GoogleTest's own, and a failed suite set-up counted as the failure it is.
#include <gtest/gtest.h>

#include "SuiteSetUpFailures.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    FailTestsOfFailedSuiteSetUps();
    return RUN_ALL_TESTS();
}
