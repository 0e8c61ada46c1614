#include "platform/environment.h"

#include <stdlib.h>

namespace orvane::platform {

std::optional<std::string> TakeEnvironmentVariable(const std::string& name) {
  const char* value = getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  std::string taken = value;
  unsetenv(name.c_str());
  return taken;
}

}  // namespace orvane::platform
