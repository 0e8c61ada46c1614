// UUIDs of versions 4, 6 and 7 (RFC 9562) over the kernel's random source.

#ifndef ORVANE_CHECKSUM_UUID_GENERATOR_H_
#define ORVANE_CHECKSUM_UUID_GENERATOR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/platform_error.h"

namespace orvane::checksum {

// Makes UUIDs as canonical lowercase text, 8-4-4-4-12 hex digits (36
// characters). Versions 6 and 7 carry the time and are monotonic per
// generator: each one sorts, as text, strictly after the previous one of the
// same version from the same generator, even when the clock stands still or
// steps back. Thread-safe, provided the clock and random source passed in are.
class UuidGenerator {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Fills all of the span or returns why it could not.
  using RandomSource =
      std::function<Status(std::span<uint8_t>)>;

  // The system clock and the kernel's random source.
  UuidGenerator();
  // Another clock and random source, so tests can fix both.
  UuidGenerator(Clock clock, RandomSource random);

  UuidGenerator(const UuidGenerator&) = delete;
  UuidGenerator& operator=(const UuidGenerator&) = delete;

  // Version 4: 122 random bits.
  Result<std::string> NewV4();

  // Version 6: the 60-bit count of 100 ns intervals since 1582-10-15 (UTC),
  // most significant bits first, then a random 14-bit clock sequence and a
  // random 48-bit node with the multicast bit set (so it can never be
  // mistaken for a network card's address). Within one generator a count
  // that did not advance is taken as one past the last.
  Result<std::string> NewV6();

  // Version 7: 48 bits of Unix milliseconds, a 12-bit counter that orders
  // UUIDs made within the same millisecond (it starts each millisecond at a
  // random value below 0x800 and, should it run out, moves the timestamp on
  // by one), and 62 random bits.
  Result<std::string> NewV7();

 private:
  const Clock clock_;
  const RandomSource random_;

  std::mutex mutex_;
  int64_t last_v6_ticks_ = -1;   // guarded by mutex_
  int64_t last_v7_millis_ = -1;  // guarded by mutex_
  uint16_t v7_counter_ = 0;      // guarded by mutex_
};

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_UUID_GENERATOR_H_
