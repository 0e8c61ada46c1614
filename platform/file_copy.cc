#include "platform/file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/unique_fd.h"

namespace orvane::platform {
namespace {

// Large enough that the kernel, not this loop, sets the pace.
constexpr size_t kKernelChunk = size_t{1} << 30;
constexpr size_t kBufferSize = size_t{1} << 20;

enum class Method { kCopyFileRange, kSendfile, kReadWrite };

// The kernel's answer that a method does not apply to these two files, as
// opposed to a failure of the copy itself.
bool Unsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

ssize_t KernelCopy(Method method, int in, int out) {
  if (method == Method::kCopyFileRange) {
    return copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
  }
  return sendfile(out, in, nullptr, kKernelChunk);
}

// Writes all of `data`; returns false with errno set otherwise.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies through memory; returns false with errno set on failure.
bool ReadWriteCopy(int in, int out) {
  const auto buffer = std::make_unique<char[]>(kBufferSize);
  for (;;) {
    const ssize_t n = read(in, buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buffer.get(), static_cast<size_t>(n))) return false;
  }
}

// Copies from the current offsets to the end of `in`, moving to the next
// method whenever the kernel declines one. Returns false with errno set.
bool CopyContents(int in, int out) {
  for (Method method : {Method::kCopyFileRange, Method::kSendfile}) {
    bool first = true;
    for (;;) {
      const ssize_t n = KernelCopy(method, in, out);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && Unsupported(errno)) break;
      if (n < 0) return false;
      // Some file systems (procfs, for one) report 0 at once for files that do
      // have contents; reading them is the only way to be sure.
      if (n == 0 && first) break;
      if (n == 0) return true;
      first = false;
    }
  }
  return ReadWriteCopy(in, out);
}

}  // namespace

Status CopyFile(const std::string& source, const std::string& destination) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file
  // type is checked right after.
  UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat source_stat;
  if (!in.valid() || fstat(in.get(), &source_stat) != 0) {
    return ErrnoError("open", source, errno);
  }
  if (S_ISDIR(source_stat.st_mode)) {
    return ErrnoError("open", source, EISDIR);
  }
  if (!S_ISREG(source_stat.st_mode)) {
    return ReasonError("open", source, "Not a regular file");
  }

  // Truncating only after the identity check keeps a copy onto itself from
  // emptying the source. O_NONBLOCK: a FIFO without a reader fails at once.
  UniqueFd out(
      open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  struct stat destination_stat;
  if (!out.valid() || fstat(out.get(), &destination_stat) != 0) {
    return ErrnoError("open", destination, errno);
  }
  if (destination_stat.st_dev == source_stat.st_dev &&
      destination_stat.st_ino == source_stat.st_ino) {
    return ReasonError("copy", source + " to " + destination,
                       "Source and destination are the same file");
  }
  const bool regular = S_ISREG(destination_stat.st_mode);
  auto fail = [&](std::string_view operation, std::string_view path, int error) {
    if (regular) {
      unlink(destination.c_str());
    }
    return ErrnoError(operation, path, error);
  };
  if (regular && ftruncate(out.get(), 0) != 0) {
    return fail("open", destination, errno);
  }
  if (!CopyContents(in.get(), out.get())) {
    return fail("copy", source + " to " + destination, errno);
  }
  const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
  if (futimens(out.get(), times) != 0) {
    return fail("set times", destination, errno);
  }
  // Some file systems (NFS among them) report a failed write only here.
  if (out.Close() != 0) {
    return fail("close", destination, errno);
  }
  return Status();
}

}  // namespace orvane::platform
