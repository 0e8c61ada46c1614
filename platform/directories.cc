/*
 * Makes directories and looks into them through the POSIX calls, turning a failure into an error
 * that names the call, the path and the reason. MakeDirectories works from the top down through
 * EnsureDirectory, so a parent is there before its child is made.
 */
#include "platform/directories.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

// Creates `path` unless a directory is already there.
Status EnsureDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) {
    return Status();
  }
  // Kept because the stat below may overwrite errno.
  const int error = errno;
  struct stat st;
  // Asking after mkdir has failed, not before, keeps this right when another process creates the
  // directory at the same moment.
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

Result<bool> AbsentOrEmptyFolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return ErrnoError("open", path, errno);
  }
  if (!S_ISDIR(st.st_mode)) return false;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return ErrnoError("open", path, errno);
  bool empty = true;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  const int error = errno;
  closedir(dir);
  if (empty && error != 0) return ErrnoError("read", path, error);
  return empty;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace orvane::platform
