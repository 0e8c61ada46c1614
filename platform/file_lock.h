// An exclusive hold on a file among processes, for a file that one process
// at a time may own (a workspace).
#ifndef ORVANE_PLATFORM_FILE_LOCK_H_
#define ORVANE_PLATFORM_FILE_LOCK_H_

#include <optional>
#include <string>

#include "base/status.h"
#include "platform/unique_fd.h"

namespace orvane::platform {

class FileLock {
 public:
  // Takes the hold on path without waiting, creating an empty file when
  // there is none. The hold is the system's advisory lock on the open file
  // (flock), which a database library's own record locks on the same file
  // neither see nor disturb; it ends with the process, however that ends.
  // Answers none when another process holds it.
  static Result<std::optional<FileLock>> Take(const std::string& path);

  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = default;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// This process's id.
int ProcessId();

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_FILE_LOCK_H_
