// Failures of the platform layer, as Status values. Nothing in the layer
// throws: an operation that can fail returns a Status, or a Result<T> when it
// also answers a value.

#ifndef ORVANE_PLATFORM_PLATFORM_ERROR_H_
#define ORVANE_PLATFORM_PLATFORM_ERROR_H_

#include <string_view>

#include "base/status.h"

namespace orvane::platform {

// The failure of an operation on a path with errno value `error_number`,
// described for a person with the system's (untranslated) text: "open
// /data/a.txt: No such file or directory".
Status ErrnoError(std::string_view operation, std::string_view path, int error_number);

// The failure of an operation on a path for a reason the system has no errno
// value for.
Status ReasonError(std::string_view operation, std::string_view path, std::string_view reason);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_PLATFORM_ERROR_H_
