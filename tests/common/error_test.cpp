/*
 * Checks how an Error chain prints, and how VORLEN_TRY_ASSIGN passes a failure out of a function.
 */
#include "common/error.h"
#include "common/expected.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(ErrorText, JoinsEveryEntryOutermostFirst) {
    EXPECT_EQ(Error("Download stopped.").text(), "Download stopped.");

    Error chain =
        Error::from_os(EACCES).with_context("Could not finish installation.").with_context("Installing failed.");
    // Entries join with ": ", starting from the last context added and ending at the OS error,
    // whose code survives wrapping.
    EXPECT_EQ(chain.text(), "Installing failed.: Could not finish installation.: Permission denied (os error 13)");
    EXPECT_EQ(chain.message(), "Installing failed.");
    EXPECT_EQ(chain.os_code(), EACCES);
}

Expected<int> half(int n) {
    if (n % 2 != 0) return Error("odd");
    return n / 2;
}

Expected<int> quarter(int n) {
    VORLEN_TRY_ASSIGN(h, half(n));
    // quarter(6) stops here: half(6) is 3, then half(3) gives "odd", which quarter returns
    // unchanged.
    VORLEN_TRY_ASSIGN(q, half(h));
    return q;
}

TEST(Expected, CarriesTheFirstFailureOutward) {
    EXPECT_EQ(*quarter(8), 2);
    auto failed = quarter(6);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "odd");
}

}  // namespace
}  // namespace vorlen
