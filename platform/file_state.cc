/*
 * Takes a snapshot of an open descriptor with fstat and later compares a fresh one with it. Both
 * public functions go through StateOf, so they judge the file the descriptor holds, even if its
 * path has since been renamed or replaced; the path only words the messages. The snapshot has to
 * come before the first read, or a change in between goes unseen.
 */
#include "platform/file_state.h"

#include <errno.h>

#include "platform/platform_error.h"

namespace orvane::platform {
namespace {

// The C struct has no comparison of its own. Nanoseconds count, so two changes within one second
// can still differ.
bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Result<FileState> StateOf(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrnoError("stat", path, errno);
  FileState state;
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.mode = st.st_mode;
  state.size = st.st_size;
  state.accessed = st.st_atim;
  state.modified = st.st_mtim;
  state.changed = st.st_ctim;
  return state;
}

}  // namespace

bool FileState::SameContentsAs(const FileState& other) const {
  return size == other.size && modified == other.modified && changed == other.changed;
}

Result<FileState> RegularFileState(int fd, const std::string& path) {
  Result<FileState> state = StateOf(fd, path);
  if (!state.ok()) return state;
  // Directories come first because S_ISREG is false for them too. No call has failed here, so
  // EISDIR is passed by hand.
  if (S_ISDIR(state.value().mode)) return ErrnoError("read", path, EISDIR);
  if (!S_ISREG(state.value().mode)) return Status::Error("not a regular file: " + path);
  return state;
}

Status CheckUnchanged(int fd, const FileState& opened, const std::string& path) {
  const Result<FileState> now = StateOf(fd, path);
  if (!now.ok()) return now.status();
  if (!now.value().SameContentsAs(opened)) {
    return Status::Error("changed while being read: " + path);
  }
  return Status();
}

}  // namespace orvane::platform
