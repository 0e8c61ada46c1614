// The process's environment variables.
#ifndef ORVANE_PLATFORM_ENVIRONMENT_H_
#define ORVANE_PLATFORM_ENVIRONMENT_H_

#include <optional>
#include <string>

namespace orvane::platform {

// The value of the environment variable `name` (none when it is not set, which
// differs from set and empty), removed from the environment so that no
// program this process starts inherits it: for secrets handed over at start.
// Not thread-safe: call before starting threads.
std::optional<std::string> TakeEnvironmentVariable(const std::string& name);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_ENVIRONMENT_H_
