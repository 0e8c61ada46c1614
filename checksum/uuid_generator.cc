/*
 * Builds each UUID as 16 bytes, stamps version and variant over them and formats the result as
 * text. Random bytes are fetched first, so a failing source returns before any shared state
 * changes. Versions 6 and 7 then read the clock and, under the mutex, settle on a value later than
 * the last one issued; the bytes are laid out after the lock is released.
 */
#include "checksum/uuid_generator.h"

#include <algorithm>
#include <array>

#include "checksum/hex.h"
#include "platform/random.h"

namespace orvane::checksum {
namespace {

using Bytes = std::array<uint8_t, 16>;

// 100 ns intervals from 1582-10-15T00:00:00Z to the Unix epoch.
constexpr int64_t kGregorianToUnixTicks = 0x01B21DD213814000;
// The widest values the 60-bit (version 6) and 48-bit (version 7) time fields can hold.
constexpr int64_t kMaxTicks = (int64_t{1} << 60) - 1;
constexpr int64_t kMaxMillis = (int64_t{1} << 48) - 1;
constexpr uint16_t kMaxCounter = 0xfff;
// Counters start below half their range, leaving room for a burst.
constexpr uint16_t kCounterSeedMask = 0x7ff;

int64_t UnixNanoseconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Floor division, so instants before the epoch round towards the past.
int64_t FloorDivide(int64_t value, int64_t divisor) {
  // C++ division truncates towards zero: -1 / 100 is 0 with remainder -1, which the next line
  // turns into -1. The divisor must be positive.
  const int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// Writes the low `bytes` bytes of the value, filling from the end: 0x232a in two bytes gives 23
// 2a.
void PutBigEndian(uint64_t value, int bytes, uint8_t* out) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<uint8_t>(value);
}

// Overwrites the top four bits of byte 6 and the top two of byte 8, so it must run after those
// bytes are filled. For version 4, 0xff becomes 0x4f in byte 6 and 0xbf in byte 8.
void SetVersionAndVariant(Bytes& bytes, uint8_t version) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | (version << 4));
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
}

std::string ToText(const Bytes& bytes) {
  const std::span<const uint8_t> all(bytes);
  return ToHex(all.subspan(0, 4)) + "-" + ToHex(all.subspan(4, 2)) + "-" +
         ToHex(all.subspan(6, 2)) + "-" + ToHex(all.subspan(8, 2)) + "-" +
         ToHex(all.subspan(10, 6));
}

}  // namespace

UuidGenerator::UuidGenerator()
    : UuidGenerator(std::chrono::system_clock::now, platform::FillRandom) {}

UuidGenerator::UuidGenerator(Clock clock, RandomSource random)
    : clock_(std::move(clock)), random_(std::move(random)) {}

Result<std::string> UuidGenerator::NewV4() {
  Bytes bytes;
  if (Status error = random_(bytes); !error.ok()) return error;
  SetVersionAndVariant(bytes, 4);
  return ToText(bytes);
}

Result<std::string> UuidGenerator::NewV6() {
  // Bytes 8 to 15 (clock sequence and node) are random.
  Bytes bytes;
  if (Status error = random_(std::span(bytes).subspan(8)); !error.ok()) return error;
  int64_t ticks = std::clamp(FloorDivide(UnixNanoseconds(clock_()), 100) + kGregorianToUnixTicks,
                             int64_t{0}, kMaxTicks);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starting from -1, the last count lets even a clamped time of 0 through unchanged.
    ticks = std::max(ticks, last_v6_ticks_ + 1);
    last_v6_ticks_ = ticks;
  }
  const uint64_t t = static_cast<uint64_t>(ticks);
  PutBigEndian(t >> 28, 4, &bytes[0]);            // time_high
  PutBigEndian((t >> 12) & 0xffff, 2, &bytes[4]);  // time_mid
  PutBigEndian(t & 0xfff, 2, &bytes[6]);           // time_low, under the version
  bytes[10] |= 0x01;                               // multicast: a random node
  SetVersionAndVariant(bytes, 6);
  return ToText(bytes);
}

Result<std::string> UuidGenerator::NewV7() {
  // random[0..1] may seed the counter; random[2..9] become bytes 8 to 15.
  std::array<uint8_t, 10> random;
  if (Status error = random_(random); !error.ok()) return error;
  const uint16_t seed = static_cast<uint16_t>((random[0] << 8 | random[1]) & kCounterSeedMask);
  const int64_t now = std::clamp(FloorDivide(UnixNanoseconds(clock_()), 1000000), int64_t{0},
                                 kMaxMillis);
  int64_t millis;
  uint16_t counter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The clock has passed the last stamp, so the counter can restart anywhere. Otherwise the last
    // stamp is kept, even if the clock is behind it, and only the counter grows.
    if (now > last_v7_millis_) {
      last_v7_millis_ = now;
      v7_counter_ = seed;
    } else if (v7_counter_ < kMaxCounter) {
      ++v7_counter_;
    } else {
      // The stamp now runs ahead of the clock and stays in use until the clock passes it.
      ++last_v7_millis_;
      v7_counter_ = seed;
    }
    millis = last_v7_millis_;
    counter = v7_counter_;
  }
  Bytes bytes;
  PutBigEndian(static_cast<uint64_t>(millis), 6, &bytes[0]);
  PutBigEndian(counter, 2, &bytes[6]);
  std::copy(random.begin() + 2, random.end(), bytes.begin() + 8);
  SetVersionAndVariant(bytes, 7);
  return ToText(bytes);
}

}  // namespace orvane::checksum
