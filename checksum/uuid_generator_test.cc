/*
 * Drives UuidGenerator with fixed clocks and random bytes, so that whole UUIDs can be compared
 * digit by digit, and with the real sources where only form, order or uniqueness matters. The
 * helpers cut the timestamp back out of the text, which lets the tests check clamping, rounding
 * and how far the time moves when the clock stands still or steps back. The last two tests cover a
 * failing random source and several threads sharing one generator.
 */
#include "checksum/uuid_generator.h"

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "gtest/gtest.h"

namespace orvane::checksum {
namespace {

using std::chrono::system_clock;

// 2022-02-22T19:22:22Z, the instant of RFC 9562's examples.
const system_clock::time_point kExampleTime = system_clock::from_time_t(1645557742);
constexpr int64_t kGregorianToUnixTicks = 0x01B21DD213814000;

UuidGenerator::Clock FixedClock(system_clock::time_point time) {
  return [time] { return time; };
}

// Hands out `bytes` from the start on every call, repeating them as needed.
UuidGenerator::RandomSource FixedRandom(std::vector<uint8_t> bytes) {
  // The bytes are captured by value, so the source outlives the argument. The list must not be
  // empty, since its size is the modulus.
  return [bytes](std::span<uint8_t> out) -> Status {
    for (size_t i = 0; i < out.size(); ++i) out[i] = bytes[i % bytes.size()];
    return Status();
  };
}

// Records a failure but returns an empty string, so the calling test carries on.
std::string Text(const Result<std::string>& uuid) {
  EXPECT_TRUE(uuid.ok()) << uuid.message();
  return uuid.ok() ? uuid.value() : std::string();
}

uint64_t HexValue(const std::string& hex) { return std::stoull(hex, nullptr, 16); }

// The 48-bit time is the first 12 hex digits; the dash at index 8 is skipped.
int64_t V7Millis(const std::string& uuid) {
  return static_cast<int64_t>(HexValue(uuid.substr(0, 8) + uuid.substr(9, 4)));
}

// The 60-bit count is split 8, 4 and 3 digits; index 14 holds the version and is left out.
int64_t V6Ticks(const std::string& uuid) {
  return static_cast<int64_t>(HexValue(uuid.substr(0, 8) + uuid.substr(9, 4) + uuid.substr(15, 3)));
}

TEST(UuidGenerator, HasCanonicalFormVersionAndVariant) {
  UuidGenerator generator;
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  for (int i = 0; i < 100; ++i) {
    const struct {
      char version;
      std::string uuid;
    } made[] = {{'4', Text(generator.NewV4())},
                {'6', Text(generator.NewV6())},
                {'7', Text(generator.NewV7())}};
    for (const auto& m : made) {
      EXPECT_TRUE(std::regex_match(m.uuid, canonical)) << m.uuid;
      // Index 14 is the first digit of the third group. Index 19, the first of the fourth, has its
      // top two bits fixed at binary 10, which leaves 8, 9, a or b.
      EXPECT_EQ(m.uuid[14], m.version) << m.uuid;
      EXPECT_NE(std::string("89ab").find(m.uuid[19]), std::string::npos) << m.uuid;
    }
  }
}

TEST(UuidGenerator, LaysOutBitsExactly) {
  // Version 6 reproduces RFC 9562's example: its clock sequence 0x33c8 and
  // node 9f6bdeced846 come first from the random source.
  UuidGenerator v6(FixedClock(kExampleTime),
                   FixedRandom({0x33, 0xc8, 0x9f, 0x6b, 0xde, 0xce, 0xd8, 0x46}));
  // The variant turns 0x33 into 0xb3; 0x9f already has the multicast bit set and stays as it is.
  EXPECT_EQ(Text(v6.NewV6()), "1ec9414c-232a-6b00-b3c8-9f6bdeced846");

  // Version 7 differs from the RFC's example only in the counter, whose seed
  // (0x0cc3 here) keeps just its low 11 bits.
  UuidGenerator v7(FixedClock(kExampleTime),
                   FixedRandom({0x0c, 0xc3, 0x98, 0xc4, 0xdc, 0x0c, 0x0c, 0x07, 0x39, 0x8f}));
  // 0x0cc3 & 0x07ff is 0x04c3, which reads 74c3 once the version is in place.
  EXPECT_EQ(Text(v7.NewV7()), "017f22e2-79b0-74c3-98c4-dc0c0c07398f");

  UuidGenerator ones(FixedClock(kExampleTime), FixedRandom({0xff}));
  EXPECT_EQ(Text(ones.NewV4()), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(Text(ones.NewV6()), "1ec9414c-232a-6b00-bfff-ffffffffffff");
  UuidGenerator zeros(FixedClock(kExampleTime), FixedRandom({0x00}));
  EXPECT_EQ(Text(zeros.NewV4()), "00000000-0000-4000-8000-000000000000");
  // With all-zero random bytes, the 01 that opens the node is the multicast bit alone.
  EXPECT_EQ(Text(zeros.NewV6()), "1ec9414c-232a-6b00-8000-010000000000");
  EXPECT_EQ(Text(zeros.NewV7()), "017f22e2-79b0-7000-8000-000000000000");
}

TEST(UuidGenerator, TimestampsRoundTrip) {
  const int64_t nanoseconds[] = {
      0, 1, 999999, 1000000, 1645557742123456789, 4102444800000000000, 1700000000000000099,
  };
  for (int64_t ns : nanoseconds) {
    const system_clock::time_point time{std::chrono::nanoseconds(ns)};
    // A new generator for each time: the list is not in ascending order, and a shared one would
    // hold on to the later time instead of going back.
    UuidGenerator generator(FixedClock(time), platform::FillRandom);
    EXPECT_EQ(V7Millis(Text(generator.NewV7())), ns / 1000000) << ns;
    EXPECT_EQ(V6Ticks(Text(generator.NewV6())), ns / 100 + kGregorianToUnixTicks) << ns;
  }
}

TEST(UuidGenerator, ClampsTimesBeforeTheirEpochs) {
  const system_clock::time_point day_before_1970 = system_clock::from_time_t(-86400);
  UuidGenerator generator(FixedClock(day_before_1970), platform::FillRandom);
  EXPECT_EQ(V7Millis(Text(generator.NewV7())), 0);
  // One day is 86400 s, or 864000000000 intervals of 100 ns. Version 6 can still express it, while
  // version 7 stops at 0.
  EXPECT_EQ(V6Ticks(Text(generator.NewV6())), kGregorianToUnixTicks - 864000000000);

  // The earliest time the clock can give (in 1677) is still after 1582.
  UuidGenerator earliest(FixedClock(system_clock::time_point::min()), platform::FillRandom);
  // The minimum is -9223372036854775808 ns; divided by 100 and rounded down it ends in 759, where
  // truncation would give 758.
  EXPECT_EQ(V6Ticks(Text(earliest.NewV6())), -92233720368547759 + kGregorianToUnixTicks);
}

TEST(UuidGenerator, V7IsStrictlyIncreasingWithAFrozenClock) {
  // All-ones random seeds every counter at 0x7ff, the most it can be, so the
  // counter runs out every 2049 UUIDs and the timestamp must move on.
  UuidGenerator generator(FixedClock(kExampleTime), FixedRandom({0xff}));
  const int64_t clock_millis = 1645557742000;
  std::string previous = Text(generator.NewV7());
  EXPECT_EQ(V7Millis(previous), clock_millis);
  for (int i = 1; i < 10000; ++i) {
    const std::string next = Text(generator.NewV7());
    ASSERT_LT(previous, next) << i;
    previous = next;
  }
  // The last UUID has index 9999. Four full runs of 2049 end at 8196, so it falls in the fifth
  // run, 4 ms after the clock.
  EXPECT_EQ(V7Millis(previous), clock_millis + 10000 / 2049);
}

TEST(UuidGenerator, StaysIncreasingWhenTheClockStepsBack) {
  system_clock::time_point now = kExampleTime;
  // The clock reads `now` by reference, so changing the variable moves the generator's time.
  UuidGenerator generator([&now] { return now; }, platform::FillRandom);
  const std::string v6 = Text(generator.NewV6());
  const std::string v7 = Text(generator.NewV7());
  now -= std::chrono::hours(1);
  const std::string later_v6 = Text(generator.NewV6());
  const std::string later_v7 = Text(generator.NewV7());
  EXPECT_LT(v6, later_v6);
  EXPECT_LT(v7, later_v7);
  EXPECT_EQ(V6Ticks(later_v6), V6Ticks(v6) + 1);
  // The counter starts at 0x7ff at most, so one more step cannot exhaust it and the millisecond
  // stays the same.
  EXPECT_EQ(V7Millis(later_v7), V7Millis(v7));
}

TEST(UuidGenerator, V6IsStrictlyIncreasingWithAFrozenClock) {
  UuidGenerator generator(FixedClock(kExampleTime), platform::FillRandom);
  std::string previous = Text(generator.NewV6());
  const int64_t first = V6Ticks(previous);
  for (int i = 1; i < 1000; ++i) {
    const std::string next = Text(generator.NewV6());
    EXPECT_EQ(V6Ticks(next), first + i);
    ASSERT_LT(previous, next) << i;
    previous = next;
  }
}

TEST(UuidGenerator, ReportsARandomSourceFailure) {
  bool fail = true;
  UuidGenerator generator(FixedClock(kExampleTime),
                          [&fail](std::span<uint8_t> out) -> Status {
                            if (fail) return Status::Error("getrandom: Function not implemented");
                            return platform::FillRandom(out);
                          });
  // Each kind is made through a member pointer, and each has to pass on the source's message
  // unchanged.
  for (auto make : {&UuidGenerator::NewV4, &UuidGenerator::NewV6, &UuidGenerator::NewV7}) {
    const Result<std::string> uuid = (generator.*make)();
    ASSERT_FALSE(uuid.ok());
    EXPECT_EQ(uuid.message(), "getrandom: Function not implemented");
  }
  // A failure leaves no trace in the monotonic state.
  fail = false;
  // The count is exactly the clock's. Had the failed NewV6() stored it, this one would be a tick
  // higher.
  EXPECT_EQ(V6Ticks(Text(generator.NewV6())), 1645557742 * int64_t{10000000} + kGregorianToUnixTicks);
}

TEST(UuidGenerator, ThreadsSharingAGeneratorGetDistinctOrderedUuids) {
  UuidGenerator generator;
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&generator, &made, t] {
      // Each thread appends only to its own list, so the generator is the only object they share.
      for (int i = 0; i < kEach; ++i) made[t].push_back(generator.NewV7().value());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> all;
  for (const std::vector<std::string>& one : made) {
    // is_sorted accepts equal neighbours, so duplicates, within a thread or between threads, show
    // up only in the size of the set.
    EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
    all.insert(one.begin(), one.end());
  }
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
}

}  // namespace
}  // namespace orvane::checksum
