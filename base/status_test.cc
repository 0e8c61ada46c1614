#include "base/status.h"

#include <string>

#include "gtest/gtest.h"

namespace orvane {
namespace {

TEST(Status, OkFailureAndStopAreToldApart) {
  const Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_FALSE(ok.stopped());
  EXPECT_EQ(ok.message(), "");

  const Status error = Status::Error("stat /x: Permission denied");
  EXPECT_FALSE(error.ok());
  EXPECT_FALSE(error.stopped());
  EXPECT_EQ(error.message(), "stat /x: Permission denied");

  // A failure without text is still a failure, never mistaken for a stop.
  EXPECT_FALSE(Status::Error("").ok());
  EXPECT_FALSE(Status::Error("").stopped());

  const Status stop = Status::Stop();
  EXPECT_FALSE(stop.ok());
  EXPECT_TRUE(stop.stopped());
  EXPECT_EQ(stop.message(), "");
}

TEST(Result, HoldsValueOrFailure) {
  Result<std::string> value(std::string("text"));
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(value.status().ok());
  EXPECT_EQ(value.message(), "");
  EXPECT_EQ(value.value(), "text");
  EXPECT_EQ(std::move(value).value(), "text");

  Result<std::string> failure(Status::Error("stat /x: Permission denied"));
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.status().message(), "stat /x: Permission denied");
  EXPECT_EQ(failure.message(), "stat /x: Permission denied");
}

}  // namespace
}  // namespace orvane
