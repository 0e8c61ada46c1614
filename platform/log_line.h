// Log lines on standard error.

#ifndef ORVANE_PLATFORM_LOG_LINE_H_
#define ORVANE_PLATFORM_LOG_LINE_H_

#include <string_view>

namespace orvane::platform {

// Writes LogTimestamp() + `text` + "\n" to standard error in a single write,
// so lines from different threads never interleave. Failures to write are
// ignored: there is nowhere left to report them. Thread-safe.
void LogLine(std::string_view text);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_LOG_LINE_H_
