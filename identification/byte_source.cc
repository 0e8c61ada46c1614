#include "identification/byte_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/platform_error.h"

namespace orvane::identification {

Status MemorySource::ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) {
  *got = 0;
  if (offset >= size_) return Status();
  *got = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  std::memcpy(out, data_ + offset, *got);
  return Status();
}

Result<std::unique_ptr<FileSource>> FileSource::Open(const std::string& path) {
  // Non-blocking, so opening a FIFO without a writer cannot hang; only a
  // regular file is read at all.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return platform::ErrnoError("open", path, errno);
  const Result<platform::FileState> state = platform::RegularFileState(fd.get(), path);
  if (!state.ok()) return state.status();
  return std::unique_ptr<FileSource>(new FileSource(std::move(fd), path, state.value()));
}

Status FileSource::CheckUnchanged() const {
  return platform::CheckUnchanged(fd_.get(), opened_, path_);
}

Status FileSource::ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) {
  *got = 0;
  while (*got < n && offset + *got < size_) {
    const ssize_t r = ::pread(fd_.get(), out + *got, n - *got, static_cast<off_t>(offset + *got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return platform::ErrnoError("read", path_, errno);
    }
    if (r == 0) break;  // the file shrank since it was opened
    *got += static_cast<size_t>(r);
  }
  return Status();
}

Status ReadExactly(ByteSource& source, uint64_t offset, size_t n, uint8_t* out) {
  size_t got = 0;
  Status s = source.ReadAt(offset, n, out, &got);
  if (!s.ok()) return s;
  if (got != n) return Status::Error("unexpected end of data");
  return Status();
}

}  // namespace orvane::identification
