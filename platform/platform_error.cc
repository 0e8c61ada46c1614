#include "platform/platform_error.h"

#include <string.h>

namespace orvane::platform {

Status ErrnoError(std::string_view operation, std::string_view path, int error_number) {
  // strerrordesc_np is thread-safe and never translated, so messages read the
  // same in logs whatever locale the process runs in.
  if (const char* text = strerrordesc_np(error_number)) {
    return ReasonError(operation, path, text);
  }
  return ReasonError(operation, path, "Unknown error " + std::to_string(error_number));
}

Status ReasonError(std::string_view operation, std::string_view path,
                          std::string_view reason) {
  std::string message;
  message.reserve(operation.size() + path.size() + reason.size() + 3);
  message.append(operation);
  if (!path.empty()) {
    message.append(" ").append(path);
  }
  message.append(": ").append(reason);
  return Status::Error(std::move(message));
}

}  // namespace orvane::platform
