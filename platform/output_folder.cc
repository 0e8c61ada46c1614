#include "platform/output_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
  const size_t buffer_size = static_cast<size_t>(std::clamp<off_t>(end - from, 1, kBufferSize));
  const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  while (from < end) {
    const size_t want = static_cast<size_t>(std::min<off_t>(end - from, buffer_size));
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
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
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

// Reads the copy `out`, flushed and dropped from the page cache, back from
// the disk through `check`. Its access time stays as it is, so the times
// about to be set on it are not moved by the check.
Status ReadBack(int out, off_t size, const std::string& path, CopyCheck& check) {
  const int flags = fcntl(out, F_GETFL);
  if (flags >= 0) (void)fcntl(out, F_SETFL, flags | O_NOATIME);
  // A small file needs no megabyte of buffer; one byte more than its size
  // lets the read that finds its end be the second, as for any file. A file
  // whose size said nothing (procfs) may have copied more than its size.
  const size_t buffer_size = static_cast<size_t>(std::clamp<off_t>(size + 1, 64 << 10, kBufferSize));
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(buffer_size);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(out, buffer.get(), buffer_size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("read back", path, errno);
    if (n == 0) break;
    check.Copy({buffer.get(), static_cast<size_t>(n)});
    offset += n;
  }
  return check.Verdict();
}

// Whether one flush of the file system holding `folder` (syncfs) puts every
// file written there on the disk and says when it could not: true for the
// local file systems known to do both. Elsewhere (FUSE and network file
// systems among them) each file gets its own flush as well.
bool FlushesWhole(int folder) {
  struct statfs fs;
  if (fstatfs(folder, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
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

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    folder_ = std::move(other.folder_);
    out_ = std::move(other.out_);
    temporary_ = std::exchange(other.temporary_, {});
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    source_ = std::exchange(other.source_, std::nullopt);
    flushed_ = other.flushed_;
    flush_error_ = other.flush_error_;
  }
  return *this;
}

void StagedFile::Discard() {
  out_.Reset();
  if (folder_.valid() && !temporary_.empty()) unlinkat(folder_.get(), temporary_.c_str(), 0);
  temporary_.clear();
  folder_.Reset();
}

template <typename Fill>
Result<StagedFile> OutputFolder::Stage(std::string_view relative, mode_t mode, Fill fill) {
  StagedFile staged;
  staged.path_ = PathOf(relative);
  std::string_view name;
  Result<UniqueFd> parent = OpenParent(relative, &name);
  if (!parent.ok()) return parent.status();
  staged.folder_ = std::move(parent).value();
  staged.name_ = std::string(name);
  // Anything standing at the final name, a link included, is refused before a
  // byte is written; the rename in Publish refuses one that appears meanwhile.
  struct stat existing;
  if (fstatat(staged.folder_.get(), staged.name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return ErrnoError("create", staged.path_, EEXIST);
  }
  Result<std::string> temporary = TemporaryName();
  if (!temporary.ok()) return temporary.status();
  staged.out_ = UniqueFd(openat(staged.folder_.get(), temporary.value().c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
  if (!staged.out_.valid()) return ErrnoError("create", staged.path_, errno);
  staged.temporary_ = std::move(temporary).value();
  if (Status filled = fill(staged); !filled.ok()) return filled;
  return staged;
}

void OutputFolder::Flush(std::span<StagedFile> staged, bool read_back) {
  if (staged.empty()) return;
  // On a file system that flushes whole, a file's own flush after this one
  // would find nothing to write and still make the disk empty its cache,
  // once per file. There, only when this one fails does each file's tell
  // which of them failed: the failure may be any file's on the same file
  // system. (Before Linux 5.8 it reports nothing; the read back from the
  // disk still catches a copy that did not land.)
  const bool every_file = syncfs(root_.get()) != 0 || !FlushesWhole(root_.get());
  for (StagedFile& file : staged) {
    if (!file.out_.valid() || file.flushed_) continue;
    file.flushed_ = true;
    if (every_file && fdatasync(file.out_.get()) != 0) {
      file.flush_error_ = errno;
      continue;
    }
    if (!read_back) continue;
    (void)posix_fadvise(file.out_.get(), 0, 0, POSIX_FADV_DONTNEED);
    (void)posix_fadvise(file.out_.get(), 0, 0, POSIX_FADV_WILLNEED);
  }
}

Status OutputFolder::Publish(StagedFile& staged, CopyCheck* check) {
  if (!staged.out_.valid() || staged.temporary_.empty()) {
    return ReasonError("create", staged.path_, "nothing was staged");
  }
  auto discard = [&](Status failure) {
    staged.Discard();
    return failure;
  };
  const int out = staged.out_.get();
  // The rename must never publish a file whose blocks are still only in
  // memory: a crash right after would leave it empty or short.
  if (!staged.flushed_) {
    if (fdatasync(out) != 0) return discard(ErrnoError("flush", staged.path_, errno));
    if (check != nullptr) (void)posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
  } else if (staged.flush_error_ != 0) {
    return discard(ErrnoError("flush", staged.path_, staged.flush_error_));
  }
  if (check != nullptr) {
    const off_t size = staged.source_ ? staged.source_->size : kBufferSize;
    if (Status verified = ReadBack(out, size, staged.path_, *check); !verified.ok()) {
      return discard(verified);
    }
  }
  if (staged.source_) {
    // Permission bits as the source has them, but never the right to run as
    // the source's owner or group.
    if (fchmod(out, staged.source_->mode & 0777) != 0) {
      return discard(ErrnoError("set permissions", staged.path_, errno));
    }
    // The access time from before the copy read the file.
    const timespec kept[2] = {staged.source_->accessed, staged.source_->modified};
    if (futimens(out, kept) != 0) return discard(ErrnoError("set times", staged.path_, errno));
  }
  // Some file systems (NFS among them) report a failed write only here.
  if (staged.out_.Close() != 0) return discard(ErrnoError("close", staged.path_, errno));
  const int folder = staged.folder_.get();
  const char* temp = staged.temporary_.c_str();
  if (renameat2(folder, temp, folder, staged.name_.c_str(), RENAME_NOREPLACE) == 0) {
    staged.temporary_.clear();
    staged.folder_.Reset();
    return Status();
  }
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without RENAME_NOREPLACE: a link refuses an existing
    // name just as well.
    if (linkat(folder, temp, folder, staged.name_.c_str(), 0) == 0) {
      staged.Discard();
      return Status();
    }
    error = errno;
  }
  return discard(ErrnoError("create", staged.path_, error));
}

std::optional<FolderSource> ReadFolderSource(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderSource{static_cast<mode_t>(st.st_mode & 0777), st.st_atim, st.st_mtim};
}

Status OutputFolder::MakeFolder(std::string_view relative, std::optional<FolderSource> source) {
  std::string_view name;
  Result<UniqueFd> parent = OpenParent(relative, &name);
  if (!parent.ok()) return parent.status();
  if (mkdirat(parent.value().get(), std::string(name).c_str(), source ? 0700 : 0777) != 0) {
    return ErrnoError("mkdir", PathOf(relative), errno);
  }
  if (source) {
    folder_sources_.emplace_back(relative, *source);
    folder_sources_.back().second.mode &= 0777;
  }
  return Status();
}

Status OutputFolder::WriteFile(std::string_view relative, std::string_view contents) {
  Result<StagedFile> staged = Stage(relative, 0666, [&](StagedFile& file) {
    if (!WriteAll(file.out_.get(), contents.data(), contents.size(), -1)) {
      return ErrnoError("write", file.path_, errno);
    }
    return Status();
  });
  if (!staged.ok()) return staged.status();
  return Publish(staged.value());
}

Status OutputFolder::CopyFile(const std::string& source, std::string_view relative,
                              TaskProgress* progress, CopyCheck* check) {
  Result<StagedFile> staged = StageCopy(source, relative, progress, check);
  if (!staged.ok()) return staged.status();
  return Publish(staged.value(), check);
}

Result<StagedFile> OutputFolder::StageCopy(const std::string& source, std::string_view relative,
                                           TaskProgress* progress, CopyCheck* check) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file
  // type is checked right after.
  UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in.valid()) return ErrnoError("open", source, errno);
  Result<FileState> opened = RegularFileState(in.get(), source);
  if (!opened.ok()) return opened.status();
  return Stage(relative, 0600, [&](StagedFile& file) {
    const int out = file.out_.get();
    const Meter meter{progress, check != nullptr && check->WantsSource() ? check : nullptr};
    if (!CopyContents(in.get(), out, opened.value().size, meter)) {
      if (errno == ECANCELED) return Cancelled();
      return ErrnoError("copy", source + " to " + file.path_, errno);
    }
    // Holes are part of the file's size, which is what the total counts.
    if (progress != nullptr && opened.value().size > meter.counted) {
      progress->Add(opened.value().size - meter.counted);
    }
    if (Status same = CheckUnchanged(in.get(), opened.value(), source); !same.ok()) return same;
    // The disk starts on it now, while the next files are copied, instead
    // of all at once at the flush.
    (void)sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    file.source_ = opened.value();
    return Status();
  });
}

Status OutputFolder::Finish() {
  // Folders are made parents first, so the reverse is children first: a
  // folder's times are set after its subfolders', which leave them alone.
  for (auto it = folder_sources_.rbegin(); it != folder_sources_.rend(); ++it) {
    std::string_view name;
    Result<UniqueFd> parent = OpenParent(it->first, &name);
    if (!parent.ok()) return parent.status();
    const std::string element(name);
    UniqueFd folder(openat(parent.value().get(), element.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
      return OpenError(parent.value().get(), element.c_str(), PathOf(it->first), errno);
    }
    if (fchmod(folder.get(), it->second.mode) != 0) {
      return ErrnoError("set permissions", PathOf(it->first), errno);
    }
    const timespec times[2] = {it->second.accessed, it->second.modified};
    if (futimens(folder.get(), times) != 0) return ErrnoError("set times", PathOf(it->first), errno);
  }
  folder_sources_.clear();
  return Status();
}

}  // namespace orvane::platform
