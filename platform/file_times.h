// The four times a file system keeps for an entry, read without following
// symbolic links.

#ifndef ORVANE_PLATFORM_FILE_TIMES_H_
#define ORVANE_PLATFORM_FILE_TIMES_H_

#include <cstdint>
#include <string>

#include "platform/platform_error.h"

struct statx;

namespace orvane::platform {

// Seconds since the Unix epoch (negative before it, as the file system
// reports them; formatting clamps those).
struct FileTimes {
  // False when the file system does not report a birth time; `creation` is
  // then 0 and means nothing.
  bool creation_known = false;
  int64_t creation = 0;
  int64_t last_access = 0;
  int64_t last_write = 0;  // modification of the contents (mtime)
  int64_t change = 0;      // change of the contents or metadata (ctime)
};

// The times a statx call reported; the birth time only where its mask says so.
FileTimes FromStatx(const struct statx& stx);

// Reads the times of `path` itself (a symbolic link's own times, not its
// target's). Errors read "statx <path>: <reason>". Thread-safe.
Result<FileTimes> ReadFileTimes(const std::string& path);

// Opens `path` for reading once, which is the check that the entry can be
// read, and takes its times from the open descriptor, which is closed before
// returning. Directories open like files.
//
// A symbolic link is not followed: it is opened as a reference to the link
// itself (which needs no read permission) and its own times are returned, the
// same as ReadFileTimes would give.
//
// The open never blocks, so a FIFO without a writer does not hang the caller.
// Errors read "open <path>: <reason>" or "statx <path>: <reason>".
// Thread-safe.
Result<FileTimes> OpenAndReadFileTimes(const std::string& path);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_FILE_TIMES_H_
