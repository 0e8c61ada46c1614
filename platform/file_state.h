// What a reader checks about a file it opened: that it is a regular file, so
// a device or FIFO can never hang or flood the work, and that it did not
// change while it was read, so no digest or copy stands for a state the file
// never had.
#ifndef ORVANE_PLATFORM_FILE_STATE_H_
#define ORVANE_PLATFORM_FILE_STATE_H_

#include <sys/stat.h>

#include <string>

#include "base/status.h"

namespace orvane::platform {

// The state of an open file that a change of its contents would move.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  off_t size = 0;
  timespec accessed{};
  timespec modified{};
  timespec changed{};

  // Only size and the two times: reading a file changes neither.
  bool SameContentsAs(const FileState& other) const;
};

// The state of the file open as `fd`, which `path` names in messages.
// Failures: "stat <path>: <reason>", and "not a regular file: <path>" for a
// device, FIFO, socket or any other non-regular file except a directory,
// which answers "read <path>: Is a directory" as a read of one does.
Result<FileState> RegularFileState(int fd, const std::string& path);

// Ok when the file open as `fd` still has the contents `opened` describes;
// "changed while being read: <path>" when its size or times moved.
Status CheckUnchanged(int fd, const FileState& opened, const std::string& path);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_FILE_STATE_H_
