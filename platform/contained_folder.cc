#include "platform/contained_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "platform/file_reader.h"

namespace orvane::platform {
namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// O_NOATIME is refused (EPERM) for a file of another owner; then the open is
// an ordinary one.
int OpenAt(int folder, const char* name, int flags) {
  if ((flags & O_PATH) == 0) {
    const int fd = openat(folder, name, flags | O_NOATIME | O_NOFOLLOW);
    if (fd >= 0 || errno != EPERM) return fd;
  }
  return openat(folder, name, flags | O_NOFOLLOW);
}

// The target of the link `name` in `folder`; none when it is no link.
std::optional<std::string> LinkTarget(int folder, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlinkat(folder, name, target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

void PushElements(std::string_view path, std::deque<std::string>& elements) {
  std::vector<std::string> split;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) split.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  elements.insert(elements.begin(), split.begin(), split.end());
}

}  // namespace

Result<ContainedFolder> ContainedFolder::Open(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoError("open", path, errno);
  return ContainedFolder(path, std::move(fd));
}

std::string ContainedFolder::PathOf(std::string_view relative) const {
  std::string path = path_;
  if (path.empty() || path.back() != '/') path += '/';
  path += relative;
  return path;
}

ContainedFolder::Resolved ContainedFolder::Resolve(std::string_view relative, int flags) const {
  Resolved resolved;
  std::deque<std::string> elements;
  PushElements(relative, elements);
  // The folders reached so far below the folder, each a real folder (links
  // are replaced by their targets), so ".." is one step back along them.
  std::vector<std::string> reached;
  UniqueFd current;  // the last of `reached`; the folder itself while empty
  const auto at = [&] { return current.valid() ? current.get() : fd_.get(); };
  const auto failed = [&](int error) {
    resolved.error = error;
    return std::move(resolved);
  };
  int links = 0;
  while (!elements.empty()) {
    const std::string element = std::move(elements.front());
    elements.pop_front();
    if (element == ".") continue;
    if (element == "..") {
      if (reached.empty()) {
        resolved.outside = true;
        return resolved;
      }
      reached.pop_back();
      current.Reset();
      for (const std::string& folder : reached) {
        UniqueFd next(openat(at(), folder.c_str(), kFolderFlags));
        if (!next.valid()) return failed(errno);
        current = std::move(next);
      }
      continue;
    }
    const bool last = elements.empty();
    UniqueFd next(OpenAt(at(), element.c_str(), last ? flags : kFolderFlags));
    // Without following, an open for a path only (no reading) gives the
    // link itself.
    struct stat st;
    const bool link_itself = next.valid() && last && (flags & O_PATH) != 0 &&
                             fstat(next.get(), &st) == 0 && S_ISLNK(st.st_mode);
    if (next.valid() && !link_itself) {
      if (last) {
        resolved.fd = std::move(next);
        return resolved;
      }
      reached.push_back(element);
      current = std::move(next);
      continue;
    }
    const int error = link_itself ? ELOOP : errno;
    if (error != ELOOP && error != ENOTDIR) return failed(error);
    const std::optional<std::string> target = LinkTarget(at(), element.c_str());
    if (!target) return failed(error);
    if (++links > kMaxLinks) return failed(ELOOP);
    if (target->empty() || target->front() == '/') {
      resolved.outside = true;
      return resolved;
    }
    PushElements(*target, elements);
  }
  // The path ended at a folder already reached (empty, or "." or ".." last).
  resolved.fd = UniqueFd(OpenAt(at(), ".", flags));
  if (!resolved.fd.valid()) resolved.error = errno;
  return resolved;
}

Result<UniqueFd> ContainedFolder::Open(std::string_view relative, int flags) const {
  Resolved resolved = Resolve(relative, flags);
  if (resolved.outside) return ReasonError("open", PathOf(relative), "leads outside " + path_);
  if (!resolved.fd.valid()) return ErrnoError("open", PathOf(relative), resolved.error);
  return std::move(resolved.fd);
}

Result<bool> ContainedFolder::LeadsOutside(std::string_view relative) const {
  const Resolved resolved = Resolve(relative, O_PATH | O_CLOEXEC);
  if (resolved.outside) return true;
  // A dangling link stays where it is, as does one into a folder that
  // cannot be searched.
  if (resolved.fd.valid() || resolved.error == ENOENT || resolved.error == EACCES ||
      resolved.error == ENOTDIR) {
    return false;
  }
  return ErrnoError("open", PathOf(relative), resolved.error);
}

Result<std::string> ContainedFolder::ReadSmallFile(std::string_view relative, size_t limit) const {
  Result<UniqueFd> fd = Open(relative, kReadFlags);
  if (!fd.ok()) return fd.status();
  return ReadSmallOpenFile(std::move(fd).value(), PathOf(relative), limit);
}

Result<int64_t> ContainedFolder::EntrySize(std::string_view relative) const {
  const size_t slash = relative.rfind('/');
  UniqueFd parent;
  if (slash != std::string_view::npos) {
    Result<UniqueFd> opened = Open(relative.substr(0, slash), kFolderFlags);
    if (!opened.ok()) return opened.status();
    parent = std::move(opened).value();
  }
  const std::string name(relative.substr(slash == std::string_view::npos ? 0 : slash + 1));
  struct stat st;
  if (fstatat(parent.valid() ? parent.get() : fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return ErrnoError("lstat", PathOf(relative), errno);
  }
  return static_cast<int64_t>(st.st_size);
}

Result<int64_t> ContainedSeriesReader::Read(std::string_view relative,
                                            const std::function<void(std::span<const uint8_t>)>& block) {
  const std::string path = folder_.PathOf(relative);
  const size_t slash = relative.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? "" : relative.substr(0, slash);
  if (parent_ != parent) {
    parent_fd_.Reset();
    if (!parent.empty()) {
      Result<UniqueFd> opened = folder_.Open(parent, kFolderFlags);
      if (opened.ok()) parent_fd_ = std::move(opened).value();
    }
    parent_ = std::string(parent);
  }
  const std::string name(relative.substr(slash == std::string_view::npos ? 0 : slash + 1));
  const int at = parent.empty() ? folder_.fd_.get() : parent_fd_.get();
  UniqueFd fd(at >= 0 ? OpenAt(at, name.c_str(), kReadFlags) : -1);
  // A link, a folder that would not open (for the reason), or a name that
  // needs resolving: the whole path, from the folder.
  if (!fd.valid()) {
    Result<UniqueFd> resolved = folder_.Open(relative, kReadFlags);
    if (!resolved.ok()) return resolved.status();
    fd = std::move(resolved).value();
  }
  return ReadOpenFileThrough(std::move(fd), path, buffer_, block);
}

}  // namespace orvane::platform
