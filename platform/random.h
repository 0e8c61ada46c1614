// Random bytes from the kernel.

#ifndef ORVANE_PLATFORM_RANDOM_H_
#define ORVANE_PLATFORM_RANDOM_H_

#include <cstdint>
#include <optional>
#include <span>

#include "platform/platform_error.h"

namespace orvane::platform {

// Fills all of `bytes` from the kernel's cryptographic random source, or
// returns why it could not ("getrandom: ..."); `bytes` may then be partly
// filled. Blocks only while the kernel's pool is not yet initialised, early
// in boot. Thread-safe.
Status FillRandom(std::span<uint8_t> bytes);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_RANDOM_H_
