#include "platform/file_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::platform {

FileReader::FileReader(UniqueFd fd, std::string path, FileState opened)
    : fd_(std::move(fd)),
      path_(std::move(path)),
      opened_(opened),
      buffers_(new uint8_t[2 * kBlockSize]) {}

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
  uint8_t* const buffer = buffers_.get() + next_ * kBlockSize;
  next_ ^= 1;
  size_t filled = 0;
  while (filled < kBlockSize) {
    const ssize_t n = read(fd_.get(), buffer + filled, kBlockSize - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return ErrnoError("read", path_, errno);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return std::span<const uint8_t>(buffer, filled);
}

Status FileReader::CheckUnchanged() const {
  return platform::CheckUnchanged(fd_.get(), opened_, path_);
}

}  // namespace orvane::platform
