#pragma once
// GoogleTest reports the tests of a suite whose SetUpTestSuite failed as skipped, with no
// reason, and CTest counts a skip as no failure. This listener fails each such test instead,
// naming the suite, so that a broken set-up cannot pass for a machine that refused a case.

#include <gtest/gtest.h>

class CSuiteSetUpFailures : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override
    {
        const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->ad_hoc_test_result().Failed())
            ADD_FAILURE() << "the set-up of test suite " << test.test_suite_name() << " failed (see above)";
    }
};

inline void FailTestsOfFailedSuiteSetUps()
{
    testing::UnitTest::GetInstance()->listeners().Append(new CSuiteSetUpFailures);
}
