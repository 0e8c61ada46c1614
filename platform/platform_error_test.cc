/*
 * Pins the exact text that ErrnoError and ReasonError build from an operation, a path and a
 * reason.
 */
#include "platform/platform_error.h"

#include <errno.h>

#include <string>

#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

TEST(ErrnoError, NamesOperationPathAndSystemReason) {
  EXPECT_EQ(ErrnoError("open", "/data/a.txt", ENOENT).message(),
            "open /data/a.txt: No such file or directory");
  // An empty path drops its space as well, and a number unknown to the system is printed in
  // digits.
  EXPECT_EQ(ErrnoError("getrandom", "", EINTR).message(), "getrandom: Interrupted system call");
  EXPECT_EQ(ErrnoError("read", "/x", 99999).message(), "read /x: Unknown error 99999");
}

TEST(ReasonError, NamesOperationPathAndReason) {
  EXPECT_EQ(ReasonError("open", "/dev/zero", "Not a regular file").message(),
            "open /dev/zero: Not a regular file");
}

}  // namespace
}  // namespace orvane::platform
