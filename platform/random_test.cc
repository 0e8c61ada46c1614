#include "platform/random.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

TEST(FillRandom, FillsEveryByte) {
  // Beyond the kernel's 32 MiB per call, so the tail needs a second call.
  std::vector<uint8_t> bytes((size_t{32} << 20) + 64, 0);
  const auto error = FillRandom(bytes);
  ASSERT_TRUE(error.ok()) << error.message();
  // 64 zero bytes from a working source happen with probability 2^-512.
  EXPECT_FALSE(AllZero(std::span(bytes).first(64)));
  EXPECT_FALSE(AllZero(std::span(bytes).last(64)));
}

TEST(FillRandom, TwoFillsDiffer) {
  std::vector<uint8_t> first(32), second(32);
  ASSERT_TRUE(FillRandom(first).ok());
  ASSERT_TRUE(FillRandom(second).ok());
  EXPECT_NE(first, second);
}

TEST(FillRandom, EmptySpanIsFine) { EXPECT_TRUE(FillRandom({}).ok()); }

}  // namespace
}  // namespace orvane::platform
