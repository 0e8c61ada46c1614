#include "platform/directory_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace orvane::platform {
namespace {

// Directories further than this above the current one are closed and reopened
// through ".." on the way back, so a deep tree cannot exhaust descriptors.
constexpr size_t kOpenDirectoryLimit = 32;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Frame {
  UniqueFd fd;  // open while the frame is within kOpenDirectoryLimit of the top
  dev_t device = 0;
  ino_t inode = 0;
  size_t path_length = 0;  // of the directory's own path in the walk's buffer
  // The listing in byte order, each name with its type as the listing gives
  // it (DT_UNKNOWN where the file system does not).
  std::vector<std::pair<std::string, unsigned char>> names;
  size_t next = 0;  // index of the next name to visit
};

std::string_view RootName(std::string_view root) {
  const size_t end = root.find_last_not_of('/');
  if (end == std::string_view::npos) {
    return root.empty() ? root : std::string_view("/");
  }
  const size_t slash = root.rfind('/', end);
  const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
  return root.substr(begin, end + 1 - begin);
}

constexpr unsigned kEntryFields = STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME |
                                  STATX_CTIME | STATX_BTIME;

bool Visit(const WalkVisitor& visit, std::string_view path, std::string_view name,
           const struct statx& stx) {
  return visit(WalkEntry{path, name, S_ISDIR(stx.stx_mode), static_cast<int64_t>(stx.stx_size),
                         FromStatx(stx), S_ISLNK(stx.stx_mode)});
}

// Reads the listing through a duplicate, since closedir closes the descriptor
// it was given and the frame still needs its own.
Status ReadNames(int fd, const std::string& path,
                 std::vector<std::pair<std::string, unsigned char>>& names) {
  UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  DIR* dir = copy.valid() ? fdopendir(copy.get()) : nullptr;
  if (dir == nullptr) {
    return ErrnoError("read", path, errno);
  }
  copy.Release();
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name, entry->d_type);
  }
  const int read_error = errno;
  closedir(dir);
  if (read_error != 0) {
    return ErrnoError("read", path, read_error);
  }
  // std::string compares as unsigned bytes, independent of the locale; names
  // within one directory are unique.
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return Status();
}

// Makes a frame of an opened directory and reads its listing.
Status OpenFrame(UniqueFd fd, const std::string& path, Frame& frame) {
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    return ErrnoError("lstat", path, errno);
  }
  frame.fd = std::move(fd);
  frame.device = st.st_dev;
  frame.inode = st.st_ino;
  frame.path_length = path.size();
  return ReadNames(frame.fd.get(), path, frame.names);
}

// Gives `parent` its descriptor back from its child's, checking that ".." is
// still the directory that was left.
Status Reopen(const Frame& child, Frame& parent, const std::string& path) {
  const std::string_view parent_path = std::string_view(path).substr(0, parent.path_length);
  UniqueFd fd(openat(child.fd.get(), "..", kDirectoryFlags));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) {
    return ErrnoError("open", parent_path, errno);
  }
  if (st.st_dev != parent.device || st.st_ino != parent.inode) {
    return ReasonError("open", parent_path, "Directory moved during the walk");
  }
  parent.fd = std::move(fd);
  return Status();
}

void AppendName(std::string& path, size_t parent_length, std::string_view name) {
  path.resize(parent_length);
  if (path.empty() || path.back() != '/') {
    path.push_back('/');
  }
  path.append(name);
}

// The walk of WalkTree; without status calls, the regular files and
// directories that the listing gives as such are visited with that type alone.
Status Walk(const std::string& root, const WalkVisitor& visit, bool status_calls) {
  struct statx stx {};
  if (statx(AT_FDCWD, root.c_str(), AT_SYMLINK_NOFOLLOW, kEntryFields, &stx) != 0) {
    return ErrnoError("lstat", root, errno);
  }
  if (!Visit(visit, root, RootName(root), stx) || !S_ISDIR(stx.stx_mode)) {
    return Status();
  }
  std::vector<Frame> stack(1);
  UniqueFd root_fd(open(root.c_str(), kDirectoryFlags));
  if (!root_fd.valid()) {
    return ErrnoError("open", root, errno);
  }
  if (Status error = OpenFrame(std::move(root_fd), root, stack.back()); !error.ok()) {
    return error;
  }

  std::string path = root;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      Frame finished = std::move(top);
      stack.pop_back();
      if (!stack.empty() && !stack.back().fd.valid()) {
        if (Status error = Reopen(finished, stack.back(), path); !error.ok()) {
          return error;
        }
      }
      continue;
    }
    const auto [name, type] = std::move(top.names[top.next++]);
    AppendName(path, top.path_length, name);
    bool directory;
    if (!status_calls && (type == DT_REG || type == DT_DIR)) {
      directory = type == DT_DIR;
      if (!visit(WalkEntry{path, name, directory, -1, {}})) return Status();
    } else {
      if (statx(top.fd.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, kEntryFields, &stx) != 0) {
        return ErrnoError("lstat", path, errno);
      }
      if (!Visit(visit, path, name, stx)) return Status();
      directory = S_ISDIR(stx.stx_mode);
    }
    if (!directory) continue;

    UniqueFd fd(openat(top.fd.get(), name.c_str(), kDirectoryFlags));
    if (!fd.valid()) {
      return ErrnoError("open", path, errno);
    }
    stack.emplace_back();  // invalidates `top`
    if (Status error = OpenFrame(std::move(fd), path, stack.back()); !error.ok()) {
      return error;
    }
    if (stack.size() > kOpenDirectoryLimit) {
      stack[stack.size() - 1 - kOpenDirectoryLimit].fd.Reset();
    }
  }
  return Status();
}

}  // namespace

Status WalkTree(const std::string& root, const WalkVisitor& visit) {
  return Walk(root, visit, true);
}

Status WalkTreeTypes(const std::string& root, const WalkVisitor& visit) {
  return Walk(root, visit, false);
}

Result<int64_t> EntrySize(const std::string& path) {
  struct statx stx {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE, &stx) != 0) {
    return ErrnoError("lstat", path, errno);
  }
  return static_cast<int64_t>(stx.stx_size);
}

namespace {

// An entry that outlives the walk's buffers.
struct OwnedEntry {
  std::string path;
  std::string name;
  bool is_directory = false;
  int64_t size = 0;
  FileTimes times;
  bool is_link = false;
};

// Entries travel in batches, so the two threads meet once per batch rather
// than once per entry.
constexpr size_t kBatchEntries = 512;
constexpr size_t kBatchesAhead = 8;

}  // namespace

Status WalkTreeAhead(const std::string& root, const WalkVisitor& visit) {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<std::vector<OwnedEntry>> ready;  // guarded by mu
  bool walked = false;                        // guarded by mu
  bool stop = false;                          // guarded by mu: the visitor ended the walk
  Status walk_status;                         // written before walked is set

  std::thread walker([&] {
    std::vector<OwnedEntry> batch;
    batch.reserve(kBatchEntries);
    auto hand_over = [&]() -> bool {
      std::unique_lock<std::mutex> lock(mu);
      changed.wait(lock, [&] { return stop || ready.size() < kBatchesAhead; });
      if (stop) return false;
      ready.push_back(std::move(batch));
      batch = {};
      batch.reserve(kBatchEntries);
      changed.notify_all();
      return true;
    };
    Status status = WalkTree(root, [&](const WalkEntry& entry) {
      OwnedEntry& owned = batch.emplace_back();
      owned.path.assign(entry.path);
      owned.name.assign(entry.name);
      owned.is_directory = entry.is_directory;
      owned.size = entry.size;
      owned.times = entry.times;
      owned.is_link = entry.is_link;
      return batch.size() < kBatchEntries || hand_over();
    });
    std::lock_guard<std::mutex> lock(mu);
    if (!batch.empty() && !stop) ready.push_back(std::move(batch));
    walk_status = std::move(status);
    walked = true;
    changed.notify_all();
  });

  bool ended_by_visitor = false;
  for (;;) {
    std::vector<OwnedEntry> batch;
    {
      std::unique_lock<std::mutex> lock(mu);
      changed.wait(lock, [&] { return !ready.empty() || walked; });
      if (ready.empty()) break;
      batch = std::move(ready.front());
      ready.pop_front();
      changed.notify_all();
    }
    for (const OwnedEntry& owned : batch) {
      if (!visit(WalkEntry{owned.path, owned.name, owned.is_directory, owned.size, owned.times,
                             owned.is_link})) {
        ended_by_visitor = true;
        break;
      }
    }
    if (ended_by_visitor) break;
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
  }
  changed.notify_all();
  walker.join();
  if (ended_by_visitor) return Status();
  return walk_status;
}

}  // namespace orvane::platform
