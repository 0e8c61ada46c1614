/*
 * Opens the file, tries an exclusive flock on it, and moves the descriptor into the FileLock that
 * then carries the hold.
 */
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/platform_error.h"

namespace orvane::platform {

Result<std::optional<FileLock>> FileLock::Take(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return ErrnoError("open", path, errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Another open of the same file conflicts even within this process, as flock belongs to the
    // open file description.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return ErrnoError("lock", path, errno);
  }
  return std::optional<FileLock>(FileLock(std::move(fd)));
}

int ProcessId() { return static_cast<int>(::getpid()); }

}  // namespace orvane::platform
