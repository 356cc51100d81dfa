/*
 * Exercises Result through two small functions that succeed or fail on demand, checking that value
 * and error stay apart, that reading the absent side throws, and that an error keeps its kind and
 * code.
 */
#include <gtest/gtest.h>

#include <string>

#include "tavix_core/fault.hpp"
#include "tavix_core/result.hpp"

namespace {

using tavix_core::Error;
using tavix_core::ErrorKind;
using tavix_core::Result;

// Id 0 is the one that fails; any other id gives the same name.
Result<std::string> name_of(int id) {
    if (id == 0) return tavix_core::fail("No ingredient has the id 0", ErrorKind::NotFound);
    return std::string("KNO3");
}

Result<void> check(bool good) {
    if (!good) return tavix_core::fail("Not good");
    return tavix_core::ok();
}

TEST(Result, AValueAndAnErrorOfTheSameTypeStayApart) {
    const auto found = name_of(1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, "KNO3");

    const auto missing = name_of(0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No ingredient has the id 0");
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(missing.value_or("none"), "none");
}

// Both directions are tried for both forms, since the void form has no value to return but must
// still throw when value() is called on a failure.
TEST(Result, ReadingTheWrongSideIsAProgramFault) {
    EXPECT_THROW((void)name_of(0).value(), tavix_core::ProgramFault);
    EXPECT_THROW((void)name_of(1).error(), tavix_core::ProgramFault);
    EXPECT_THROW(check(false).value(), tavix_core::ProgramFault);
    EXPECT_THROW((void)check(true).error(), tavix_core::ProgramFault);
}

TEST(Result, VoidSaysOnlyWhetherItWorked) {
    EXPECT_TRUE(check(true));
    const auto refused = check(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error("Not good"));
}

TEST(Result, SystemErrorsKeepTheirNumber) {
    const Error error = tavix_core::system_error(2, "No such file or directory");
    EXPECT_EQ(error.kind, ErrorKind::System);
    EXPECT_EQ(error.code, 2);
    // An Error converts straight into a failed Result of any value type, and its system code must
    // survive that step.
    const Result<int> failed = error;
    EXPECT_EQ(failed.error().code, 2);
}

}  // namespace
