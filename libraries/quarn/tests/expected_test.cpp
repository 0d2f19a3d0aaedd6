// Tests of the result type of the value-returning forms.

#include "quarn/expected.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

namespace {

using Quarn::BadExpectedAccess;
using Quarn::Error;
using Quarn::Expected;

TEST(ExpectedTest, HoldsAValue) {
    Expected<std::string> e(std::string("abc"));
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(static_cast<bool>(e));
    EXPECT_EQ(e.value(), "abc");
    EXPECT_EQ(*e, "abc");
    EXPECT_EQ(e->size(), 3u);
    EXPECT_EQ(e.value_or("fallback"), "abc");
    *e += "d";
    // The append went through operator*, so seeing it here shows that value() and operator* reach
    // the same stored string.
    EXPECT_EQ(e.value(), "abcd");
}

TEST(ExpectedTest, DefaultHoldsAValueInitialisedValue) {
    const Expected<int> e;
    ASSERT_TRUE(e.has_value());
    // Without value-initialisation the int would be indeterminate and this read undefined.
    EXPECT_EQ(*e, 0);
}

TEST(ExpectedTest, HoldsAnError) {
    const Expected<int> e(Error{EINVAL, "not a number"});
    ASSERT_FALSE(e.has_value());
    EXPECT_FALSE(static_cast<bool>(e));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(e.error(), (Error{EINVAL, "not a number"}));
    EXPECT_EQ(e.value_or(7), 7);
}

TEST(ExpectedTest, ValueOfAnErrorThrowsWithTheError) {
    const Expected<int> e(Error{ERANGE, "too large"});
    // A try block, unlike EXPECT_THROW, lets the test inspect the caught exception. FAIL() covers
    // the case where nothing is thrown.
    try {
        (void)e.value();
        FAIL() << "value() of an error returned";
    } catch (const BadExpectedAccess& ex) {
        EXPECT_EQ(ex.error(), (Error{ERANGE, "too large"}));
        EXPECT_STREQ(ex.what(), "too large");
    }
    // Caught as a standard exception too.
    EXPECT_THROW((void)std::move(Expected<std::string>(Error{EIO, "x"})).value(), std::exception);
}

TEST(ExpectedTest, MovesOutAMoveOnlyValue) {
    Expected<std::unique_ptr<int>> e(std::make_unique<int>(5));
    // unique_ptr cannot be copied, so this compiles only if value() on an rvalue hands out the
    // stored pointer for moving.
    std::unique_ptr<int> p = std::move(e).value();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 5);

    Expected<std::unique_ptr<int>> failed(Error{ENOMEM, "no memory"});
    // The fallback nullptr is converted to an empty unique_ptr, again without needing a copy.
    EXPECT_EQ(std::move(failed).value_or(nullptr), nullptr);
}

TEST(ExpectedTest, VoidSucceedsOrFails) {
    const Expected<void> ok;
    EXPECT_TRUE(ok.has_value());
    // With no value to return, value() serves purely as a check that throws on an error.
    EXPECT_NO_THROW(ok.value());

    const Expected<void> failed(Error{EACCES, "denied"});
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.error().code, EACCES);
    EXPECT_THROW(failed.value(), BadExpectedAccess);
}

}  // namespace
