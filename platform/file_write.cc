/*
 * Opens and truncates the file, writes until nothing is left, then closes it explicitly to see a
 * late failure. Empty contents skip the loop, and the truncation alone leaves an empty file.
 */
#include "platform/file_write.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace orvane::platform {

Status WriteFile(const std::string& path, std::string_view contents) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd.valid()) {
    return ErrnoError("open", path, errno);
  }
  while (!contents.empty()) {
    const ssize_t n = write(fd.get(), contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return ErrnoError("write", path, errno);
    }
    // Without this a write that takes nothing would repeat for ever.
    if (n == 0) {
      return ReasonError("write", path, "Nothing written");
    }
    // A write may take only part: of 100000 bytes with 60000 taken, the next pass offers the
    // remaining 40000.
    contents.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems (NFS among them) report a failed write only here.
  if (fd.Close() != 0) {
    return ErrnoError("close", path, errno);
  }
  return Status();
}

}  // namespace orvane::platform
