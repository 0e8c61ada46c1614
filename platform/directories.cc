#include "platform/directories.h"

#include <errno.h>
#include <sys/stat.h>

namespace orvane::platform {
namespace {

// Creates `path` unless a directory is already there.
Status EnsureDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) {
    return Status();
  }
  const int error = errno;
  struct stat st;
  if (error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Status();
  }
  return ErrnoError("mkdir", path, error);
}

}  // namespace

Status MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) {
    return ErrnoError("mkdir", path, errno);
  }
  return Status();
}

Status MakeDirectories(const std::string& path) {
  // Each prefix ending before a "/" that follows a name, then the whole path.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' && path[i - 1] != '/') {
      if (Status error = EnsureDirectory(path.substr(0, i)); !error.ok()) {
        return error;
      }
    }
  }
  return EnsureDirectory(path);
}

}  // namespace orvane::platform
