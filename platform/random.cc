#include "platform/random.h"

#include <errno.h>
#include <sys/random.h>

namespace orvane::platform {

Status FillRandom(std::span<uint8_t> bytes) {
  // The kernel hands out at most 32 MiB per call and less when interrupted.
  while (!bytes.empty()) {
    const ssize_t n = getrandom(bytes.data(), bytes.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return ErrnoError("getrandom", "", errno);
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return Status();
}

}  // namespace orvane::platform
