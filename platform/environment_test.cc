/*
 * Both tests set one shared variable, overwriting it, so neither depends on what the other left.
 */
#include "platform/environment.h"

#include <stdlib.h>

#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

TEST(TakeEnvironmentVariable, AnswersTheValueAndRemovesIt) {
  ASSERT_EQ(setenv("ORVANE_ENVIRONMENT_TEST", "s3cret value", 1), 0);
  EXPECT_EQ(TakeEnvironmentVariable("ORVANE_ENVIRONMENT_TEST"), "s3cret value");
  EXPECT_EQ(getenv("ORVANE_ENVIRONMENT_TEST"), nullptr) << "a started program would inherit it";
  // A second take finds nothing, so the first removed the variable rather than blanking it.
  EXPECT_EQ(TakeEnvironmentVariable("ORVANE_ENVIRONMENT_TEST"), std::nullopt);
}

TEST(TakeEnvironmentVariable, SetAndEmptyDiffersFromNotSet) {
  ASSERT_EQ(setenv("ORVANE_ENVIRONMENT_TEST", "", 1), 0);
  // An optional without a value would not equal an empty string.
  EXPECT_EQ(TakeEnvironmentVariable("ORVANE_ENVIRONMENT_TEST"), std::string());
}

}  // namespace
}  // namespace orvane::platform
