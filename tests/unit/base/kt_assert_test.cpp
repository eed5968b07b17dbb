// KT_ASSERT checks in Debug and sanitizer builds and costs nothing elsewhere.
#include "base/kt_assert.h"

#include <gtest/gtest.h>

namespace kt_assert_test {

TEST(KtAssert, ConditionIsEvaluatedOnlyWhereAssertsAreOn)
{
    int evaluated = 0;
    KT_ASSERT(++evaluated > 0);
#if defined(KOTAVE_ASSERTS) && KOTAVE_ASSERTS
    EXPECT_EQ(evaluated, 1);
#else
    EXPECT_EQ(evaluated, 0);
#endif
}

#if defined(KOTAVE_ASSERTS) && KOTAVE_ASSERTS
TEST(KtAssertDeathTest, BrokenInvariantAbortsAndNamesIt)
{
    int depth = 64;
    EXPECT_DEATH(KT_ASSERT(depth < 64), "kt_assert_test.cpp:[0-9]+: invariant broken: depth < 64");
}
#endif

}  // namespace kt_assert_test
