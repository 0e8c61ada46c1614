#include "platform/output_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "platform/directories.h"
#include "platform/file_state.h"
#include "platform/platform_error.h"
#include "platform/random.h"

namespace orvane::platform {
namespace {

// Large enough that the kernel, not this loop, sets the pace, and small enough
// that a cancel is seen within a fraction of a second.
constexpr size_t kKernelChunk = size_t{64} << 20;
constexpr size_t kBufferSize = size_t{1} << 20;

// The kernel's answer that a method does not apply to these two files, as
// opposed to a failure of the copy itself.
bool Unsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Counts what a copy has done and tells it to stop when its task is
// cancelled. A copy that stops fails with errno ECANCELED.
struct Meter {
  TaskProgress* progress = nullptr;
  CopyCheck* check = nullptr;  // set only when it wants the source's bytes
  mutable int64_t counted = 0;

  void See(const char* data, size_t size) const {
    if (check != nullptr) check->Source({reinterpret_cast<const uint8_t*>(data), size});
  }
  // Holes read as zeros, so the source's digest counts them.
  void SeeZeros(off_t size) const {
    static const char kZeros[65536] = {};
    while (check != nullptr && size > 0) {
      const size_t n = static_cast<size_t>(std::min<off_t>(size, sizeof kZeros));
      See(kZeros, n);
      size -= static_cast<off_t>(n);
    }
  }

  bool Tick(ssize_t bytes) const {
    if (progress == nullptr) return true;
    progress->Add(bytes);
    counted += bytes;
    if (!progress->cancelled()) return true;
    errno = ECANCELED;
    return false;
  }
};

// Writes all of `data` at `offset` (or at the file offset when it is -1);
// false with errno set otherwise.
bool WriteAll(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

// Copies bytes [from, end) of `in` to the same offsets of `out` through
// memory; false with errno set.
bool CopyRangeThroughMemory(int in, int out, off_t from, off_t end, const Meter& meter) {
  const auto buffer = std::make_unique<char[]>(kBufferSize);
  while (from < end) {
    const size_t want = static_cast<size_t>(std::min<off_t>(end - from, kBufferSize));
    const ssize_t n = pread(in, buffer.get(), want, from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The file shrank; the check after the copy reports it.
    if (n == 0) return true;
    if (!WriteAll(out, buffer.get(), static_cast<size_t>(n), from)) return false;
    meter.See(buffer.get(), static_cast<size_t>(n));
    from += n;
    if (!meter.Tick(n)) return false;
  }
  return true;
}

// Copies bytes [from, end) of `in` to the same offsets of `out`, by the kernel
// where it can; false with errno set.
bool CopyRange(int in, int out, off_t from, off_t end, const Meter& meter) {
  if (meter.check != nullptr) return CopyRangeThroughMemory(in, out, from, end, meter);
  loff_t in_offset = from;
  loff_t out_offset = from;
  while (in_offset < end) {
    const size_t want = static_cast<size_t>(std::min<off_t>(end - in_offset, kKernelChunk));
    const ssize_t n = copy_file_range(in, &in_offset, out, &out_offset, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && Unsupported(errno)) return CopyRangeThroughMemory(in, out, in_offset, end, meter);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!meter.Tick(n)) return false;
  }
  return true;
}

// Copies a file whose size says nothing of its contents (procfs reports 0 for
// files that have some) by reading it to its end.
bool CopyToEnd(int in, int out, const Meter& meter) {
  const auto buffer = std::make_unique<char[]>(kBufferSize);
  for (;;) {
    const ssize_t n = read(in, buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buffer.get(), static_cast<size_t>(n), -1)) return false;
    meter.See(buffer.get(), static_cast<size_t>(n));
    if (!meter.Tick(n)) return false;
  }
}

// Copies the `size` bytes of `in` into the empty `out`, leaving the holes the
// file system reports as holes; false with errno set.
bool CopyContents(int in, int out, off_t size, const Meter& meter) {
  if (size == 0) return CopyToEnd(in, out, meter);
  off_t data = lseek(in, 0, SEEK_DATA);
  if (data < 0 && errno != ENXIO) {
    if (errno != EINVAL) return false;
    // The file system cannot tell holes from data: copy it all.
    return CopyRange(in, out, 0, size, meter);
  }
  off_t seen = 0;
  while (data >= 0 && data < size) {
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) return false;
    hole = std::min(hole, size);
    meter.SeeZeros(data - seen);
    if (!CopyRange(in, out, data, hole, meter)) return false;
    seen = hole;
    data = lseek(in, hole, SEEK_DATA);
    if (data < 0 && errno != ENXIO) return false;
  }
  meter.SeeZeros(size - seen);
  // A hole at the end has no data to write; the size makes it.
  return ftruncate(out, size) == 0;
}

Result<std::string> TemporaryName() {
  std::array<uint8_t, 8> random;
  if (Status s = FillRandom(random); !s.ok()) return s;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".orvane-";
  for (uint8_t byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xf];
  }
  return name + ".part";
}

// Reads the flushed copy `out` back from the disk rather than from the page
// cache, through `check`. Its access time stays as it is, so the times just
// set on it are not moved by the check.
Status ReadBack(int out, const std::string& path, CopyCheck& check) {
  if (fdatasync(out) != 0) return ErrnoError("flush", path, errno);
  (void)posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
  const int flags = fcntl(out, F_GETFL);
  if (flags >= 0) (void)fcntl(out, F_SETFL, flags | O_NOATIME);
  const auto buffer = std::make_unique<uint8_t[]>(kBufferSize);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(out, buffer.get(), kBufferSize, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("read back", path, errno);
    if (n == 0) break;
    check.Copy({buffer.get(), static_cast<size_t>(n)});
    offset += n;
  }
  return check.Verdict();
}

// Names the failure to open `name` in `folder` (`path` in full) as a folder on
// the way to a destination. A link there is refused by design, which the
// system's "Not a directory" or "Too many levels of symbolic links" would not
// make clear.
Status OpenError(int folder, const char* name, const std::string& path, int error_number) {
  struct stat st;
  if ((error_number == ENOTDIR || error_number == ELOOP) &&
      fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return ReasonError("open", path, "Is a symbolic link, which a commit never follows");
  }
  return ErrnoError("open", path, error_number);
}

}  // namespace

OutputFolder::OutputFolder(std::string location, UniqueFd root)
    : location_(std::move(location)), root_(std::move(root)) {}

Result<OutputFolder> OutputFolder::Open(const std::string& location) {
  if (Status made = MakeDirectories(location); !made.ok()) return made;
  UniqueFd root(open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return ErrnoError("open", location, errno);
  return OutputFolder(location, std::move(root));
}

bool OutputFolder::Holds(const std::string& name) const {
  struct stat st;
  return fstatat(root_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string OutputFolder::PathOf(std::string_view relative) const {
  std::string path = location_;
  if (path.empty() || path.back() != '/') path += '/';
  path += relative;
  return path;
}

Result<UniqueFd> OutputFolder::OpenParent(std::string_view relative,
                                          std::string_view* name) const {
  const size_t last = relative.rfind('/');
  *name = last == std::string_view::npos ? relative : relative.substr(last + 1);
  UniqueFd folder(fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return ErrnoError("open", location_, errno);
  if (last == std::string_view::npos) return folder;
  size_t start = 0;
  while (start < last) {
    size_t end = relative.find('/', start);
    const std::string element(relative.substr(start, end - start));
    UniqueFd next(openat(folder.get(), element.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      return OpenError(folder.get(), element.c_str(), PathOf(relative.substr(0, end)), errno);
    }
    folder = std::move(next);
    start = end + 1;
  }
  return folder;
}

template <typename Fill>
Status OutputFolder::CreateFile(std::string_view relative, mode_t mode, Fill fill) {
  const std::string path = PathOf(relative);
  std::string_view name;
  Result<UniqueFd> parent = OpenParent(relative, &name);
  if (!parent.ok()) return parent.status();
  const int folder = parent.value().get();
  // Anything standing at the final name, a link included, is refused before a
  // byte is written; the rename below refuses one that appears meanwhile.
  struct stat existing;
  const std::string final_name(name);
  if (fstatat(folder, final_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return ErrnoError("create", path, EEXIST);
  }
  const Result<std::string> temporary = TemporaryName();
  if (!temporary.ok()) return temporary.status();
  const char* temp = temporary.value().c_str();
  UniqueFd out(openat(folder, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      mode));
  if (!out.valid()) return ErrnoError("create", path, errno);
  auto discard = [&](Status failure) {
    unlinkat(folder, temp, 0);
    return failure;
  };
  if (Status filled = fill(out.get(), path); !filled.ok()) return discard(filled);
  // The rename must never publish a file whose blocks are still only in
  // memory: a crash right after would leave it empty or short.
  if (fdatasync(out.get()) != 0) return discard(ErrnoError("flush", path, errno));
  // Some file systems (NFS among them) report a failed write only here.
  if (out.Close() != 0) return discard(ErrnoError("close", path, errno));
  if (renameat2(folder, temp, folder, final_name.c_str(), RENAME_NOREPLACE) == 0) {
    return Status();
  }
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without RENAME_NOREPLACE: a link refuses an existing
    // name just as well.
    if (linkat(folder, temp, folder, final_name.c_str(), 0) == 0) {
      unlinkat(folder, temp, 0);
      return Status();
    }
    error = errno;
  }
  return discard(ErrnoError("create", path, error));
}

Status OutputFolder::MakeFolder(std::string_view relative, std::optional<mode_t> mode) {
  std::string_view name;
  Result<UniqueFd> parent = OpenParent(relative, &name);
  if (!parent.ok()) return parent.status();
  if (mkdirat(parent.value().get(), std::string(name).c_str(), mode ? 0700 : 0777) != 0) {
    return ErrnoError("mkdir", PathOf(relative), errno);
  }
  if (mode) folder_modes_.emplace_back(relative, *mode & 0777);
  return Status();
}

Status OutputFolder::WriteFile(std::string_view relative, std::string_view contents) {
  return CreateFile(relative, 0666, [&](int out, const std::string& path) {
    if (!WriteAll(out, contents.data(), contents.size(), -1)) {
      return ErrnoError("write", path, errno);
    }
    return Status();
  });
}

Status OutputFolder::CopyFile(const std::string& source, std::string_view relative,
                              TaskProgress* progress, CopyCheck* check) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file
  // type is checked right after.
  UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in.valid()) return ErrnoError("open", source, errno);
  const Result<FileState> opened = RegularFileState(in.get(), source);
  if (!opened.ok()) return opened.status();
  return CreateFile(relative, 0600, [&](int out, const std::string& path) {
    const Meter meter{progress, check != nullptr && check->WantsSource() ? check : nullptr};
    if (!CopyContents(in.get(), out, opened.value().size, meter)) {
      if (errno == ECANCELED) return Cancelled();
      return ErrnoError("copy", source + " to " + path, errno);
    }
    // Holes are part of the file's size, which is what the total counts.
    if (progress != nullptr && opened.value().size > meter.counted) {
      progress->Add(opened.value().size - meter.counted);
    }
    if (Status same = CheckUnchanged(in.get(), opened.value(), source); !same.ok()) return same;
    if (check != nullptr) {
      if (Status verified = ReadBack(out, path, *check); !verified.ok()) return verified;
    }
    // Permission bits as the source has them, but never the right to run as
    // the source's owner or group.
    if (fchmod(out, opened.value().mode & 0777) != 0) {
      return ErrnoError("set permissions", path, errno);
    }
    // The access time from before the copy read the file.
    const timespec kept[2] = {opened.value().accessed, opened.value().modified};
    if (futimens(out, kept) != 0) return ErrnoError("set times", path, errno);
    return Status();
  });
}

Status OutputFolder::Finish() {
  for (auto it = folder_modes_.rbegin(); it != folder_modes_.rend(); ++it) {
    std::string_view name;
    Result<UniqueFd> parent = OpenParent(it->first, &name);
    if (!parent.ok()) return parent.status();
    const std::string element(name);
    UniqueFd folder(openat(parent.value().get(), element.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
      return OpenError(parent.value().get(), element.c_str(), PathOf(it->first), errno);
    }
    if (fchmod(folder.get(), it->second) != 0) {
      return ErrnoError("set permissions", PathOf(it->first), errno);
    }
  }
  folder_modes_.clear();
  return Status();
}

}  // namespace orvane::platform
