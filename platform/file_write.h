// Writing a whole file from memory.

#ifndef ORVANE_PLATFORM_FILE_WRITE_H_
#define ORVANE_PLATFORM_FILE_WRITE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_error.h"

namespace orvane::platform {

// Creates or replaces `path` (permissions 0666 less the umask for a new file)
// and writes all of `contents`. A file system that takes less than all of it
// is an error ("write <path>: No space left on device"); the file may then
// hold part of the contents. Errors: "open <path>: ...", "write <path>: ...",
// "close <path>: ...". Thread-safe.
Status WriteFile(const std::string& path,
                                                     std::string_view contents);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_FILE_WRITE_H_
