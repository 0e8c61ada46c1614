// The process's environment: its variables and its limits.
#ifndef ORVANE_PLATFORM_ENVIRONMENT_H_
#define ORVANE_PLATFORM_ENVIRONMENT_H_

#include <cstddef>
#include <optional>
#include <string>

namespace orvane::platform {

// The value of the environment variable `name` (none when it is not set, which
// differs from set and empty), removed from the environment so that no
// program this process starts inherits it: for secrets handed over at start.
// Not thread-safe: call before starting threads.
std::optional<std::string> TakeEnvironmentVariable(const std::string& name);

// How many files the process may hold open at once (its soft limit); 1024,
// the usual default, when the system does not say.
size_t OpenFileLimit();

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_ENVIRONMENT_H_
