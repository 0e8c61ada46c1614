#include "platform/file_times.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/unique_fd.h"

namespace orvane::platform {
namespace {

constexpr unsigned kWantedTimes = STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;

}  // namespace

FileTimes FromStatx(const struct statx& stx) {
  FileTimes times;
  times.creation_known = (stx.stx_mask & STATX_BTIME) != 0;
  times.creation = times.creation_known ? stx.stx_btime.tv_sec : 0;
  times.last_access = stx.stx_atime.tv_sec;
  times.last_write = stx.stx_mtime.tv_sec;
  times.change = stx.stx_ctime.tv_sec;
  return times;
}

namespace {

Result<FileTimes> StatxAt(int dir_fd, const char* name, int flags, const std::string& path) {
  struct statx stx {};
  if (statx(dir_fd, name, flags, kWantedTimes, &stx) != 0) {
    return ErrnoError("statx", path, errno);
  }
  return FromStatx(stx);
}

// O_NONBLOCK only matters for FIFOs and devices, whose open could otherwise
// wait for a peer; regular files and directories ignore it.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

Result<FileTimes> ReadFileTimes(const std::string& path) {
  return StatxAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, path);
}

Result<FileTimes> OpenAndReadFileTimes(const std::string& path) {
  UniqueFd fd(open(path.c_str(), kReadFlags | O_NOFOLLOW));
  if (!fd.valid() && errno == ELOOP) {
    // The last element is a symbolic link (or the path loops, which the
    // second open reports in its own words).
    fd.Reset(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!fd.valid()) {
    return ErrnoError("open", path, errno);
  }
  return StatxAt(fd.get(), "", AT_EMPTY_PATH, path);
}

}  // namespace orvane::platform
