#include "platform/log_line.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/local_time.h"

namespace orvane::platform {

void LogLine(std::string_view text) {
  std::string line = LogTimestamp();
  line.append(text).push_back('\n');
  size_t written = 0;
  // A pipe may take a long line in parts; finish it rather than lose the end.
  while (written < line.size()) {
    const ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace orvane::platform
