#include "platform/file_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace orvane::platform {

FileReader::FileReader(UniqueFd fd, std::string path, FileState opened)
    : fd_(std::move(fd)), path_(std::move(path)), opened_(opened) {
  // Most files of a collection are small: a buffer of their own size (one
  // byte more, so the read that finds the end is the same block's) spares
  // each of them two blocks of memory that would be mapped, touched and
  // unmapped. A file that grows meanwhile is still read whole, in more
  // blocks, and then fails CheckUnchanged.
  const uint64_t size = static_cast<uint64_t>(std::max<off_t>(opened.size, 0));
  if (size < kBlockSize) block_ = std::max<size_t>(static_cast<size_t>(size) + 1, 4096);
  buffers_.reset(new uint8_t[2 * block_]);
}

Result<FileReader> FileReader::Open(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    return ErrnoError("open", path, errno);
  }
  const Result<FileState> state = RegularFileState(fd.get(), path);
  if (!state.ok()) return state.status();
  return FileReader(std::move(fd), path, state.value());
}

Result<std::span<const uint8_t>> FileReader::Next() {
  // Fill the whole block where the file allows, so callers see full blocks
  // except the last even when the kernel returns less per call.
  // The read that found the end need not be asked again.
  if (at_end_) return std::span<const uint8_t>();
  uint8_t* const buffer = buffers_.get() + next_ * block_;
  next_ ^= 1;
  size_t filled = 0;
  while (filled < block_) {
    const ssize_t n = read(fd_.get(), buffer + filled, block_ - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return ErrnoError("read", path_, errno);
    }
    if (n == 0) {
      at_end_ = true;
      break;
    }
    filled += static_cast<size_t>(n);
    read_ += static_cast<uint64_t>(n);
    // A short read that ends exactly where the file ended at the open is
    // the end: asking again only to be told so would cost most small files
    // a third of their system calls. A file that grew meanwhile fills the
    // block instead, is read on, and fails CheckUnchanged.
    if (filled < block_ && read_ == static_cast<uint64_t>(std::max<off_t>(opened_.size, 0))) {
      at_end_ = true;
      break;
    }
  }
  return std::span<const uint8_t>(buffer, filled);
}

Status FileReader::CheckUnchanged() const {
  return platform::CheckUnchanged(fd_.get(), opened_, path_);
}

namespace {

// O_NOATIME is refused (EPERM) for a file of another owner; then the open is
// an ordinary one.
UniqueFd OpenForReading(int dir_fd, const char* name) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  UniqueFd fd(openat(dir_fd, name, kFlags | O_NOATIME));
  if (!fd.valid() && errno == EPERM) fd = UniqueFd(openat(dir_fd, name, kFlags));
  return fd;
}

UniqueFd OpenForReading(const std::string& path) { return OpenForReading(AT_FDCWD, path.c_str()); }

}  // namespace

Result<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  UniqueFd fd = OpenForReading(path);
  if (!fd.valid()) return ErrnoError("open", path, errno);
  return ReadSmallOpenFile(std::move(fd), path, limit);
}

Result<std::string> ReadSmallOpenFile(UniqueFd fd, const std::string& path, size_t limit) {
  const Result<FileState> state = RegularFileState(fd.get(), path);
  if (!state.ok()) return state.status();
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("read", path, errno);
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > limit) return ErrnoError("read", path, EFBIG);
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

namespace {

// ReadFileThrough for `name` within the folder open as `dir_fd`, `path` its
// whole path for messages.
Result<int64_t> ReadFileThroughAt(int dir_fd, const char* name, const std::string& path,
                                  std::span<uint8_t> buffer,
                                  const std::function<void(std::span<const uint8_t>)>& block) {
  UniqueFd fd = OpenForReading(dir_fd, name);
  if (!fd.valid()) return ErrnoError("open", path, errno);
  return ReadOpenFileThrough(std::move(fd), path, buffer, block);
}

}  // namespace

Result<int64_t> ReadOpenFileThrough(UniqueFd fd, const std::string& path, std::span<uint8_t> buffer,
                                    const std::function<void(std::span<const uint8_t>)>& block) {
  const Result<FileState> state = RegularFileState(fd.get(), path);
  if (!state.ok()) return state.status();
  int64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("read", path, errno);
    if (n == 0) break;
    block(buffer.first(static_cast<size_t>(n)));
    total += n;
    // A short read that reaches the size the file had when opened is its
    // end: the status check below finds a file that grew since. Most files
    // of a large collection are small, and this spares each a second read.
    // A size of 0 proves nothing (files the kernel makes up report it).
    if (static_cast<size_t>(n) < buffer.size() && total == state.value().size && total > 0) break;
  }
  if (Status same = platform::CheckUnchanged(fd.get(), state.value(), path); !same.ok()) {
    return same;
  }
  return total;
}

Result<int64_t> ReadFileThrough(const std::string& path, std::span<uint8_t> buffer,
                                const std::function<void(std::span<const uint8_t>)>& block) {
  return ReadFileThroughAt(AT_FDCWD, path.c_str(), path, buffer, block);
}

Result<int64_t> FileSeriesReader::Read(const std::string& path,
                                       const std::function<void(std::span<const uint8_t>)>& block) {
  const size_t slash = path.rfind('/');
  // A name without a folder, or at the root, gains nothing from one.
  if (slash == std::string::npos || slash == 0) return ReadFileThrough(path, buffer_, block);
  const std::string_view folder = std::string_view(path).substr(0, slash);
  if (folder_ != folder) {
    folder_fd_ = UniqueFd(open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folder_ = std::string(folder);
  }
  // Where the folder would not open, the whole path gives the reason.
  if (!folder_fd_.valid()) return ReadFileThrough(path, buffer_, block);
  return ReadFileThroughAt(folder_fd_.get(), path.c_str() + slash + 1, path, buffer_, block);
}

}  // namespace orvane::platform
