/*
 * Takes variables through the C library's environment and reads the descriptor limit from the
 * kernel's resource limits.
 */
#include "platform/environment.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <limits>

namespace orvane::platform {

std::optional<std::string> TakeEnvironmentVariable(const std::string& name) {
  const char* value = getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied before unsetenv, as getenv's pointer refers to the environment entry itself, which the
  // removal may invalidate.
  std::string taken = value;
  unsetenv(name.c_str());
  return taken;
}

size_t OpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > std::numeric_limits<size_t>::max()) {
    return std::numeric_limits<size_t>::max();
  }
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace orvane::platform
