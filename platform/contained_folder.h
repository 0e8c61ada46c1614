// Reading a folder that came from elsewhere (a bag someone sent) from within
// it only: no path below it leads a read or a status call anywhere else.

#ifndef ORVANE_PLATFORM_CONTAINED_FOLDER_H_
#define ORVANE_PLATFORM_CONTAINED_FOLDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform_error.h"
#include "platform/unique_fd.h"

namespace orvane::platform {

// A folder held open, below which `relative` paths (names joined by "/") are
// resolved one name at a time from the folder itself. A symbolic link on the
// way is followed only while it stays inside: an absolute target, or a ".."
// that would climb above the folder, ends the resolution there, before
// anything outside is looked at ("open <path>: leads outside <folder>"). A
// ".." in `relative` itself is read the same way, and a link that leaves and
// comes back (`../<folder's own name>/x`) counts as leaving. Links along the
// folder's own path are followed: whoever named it chose them. Thread-safe
// for reads; move-only.
class ContainedFolder {
 public:
  static Result<ContainedFolder> Open(const std::string& path);

  const std::string& path() const { return path_; }

  // Whether the entry at `relative` (a link above all) leads outside the
  // folder when followed. False for one that stays inside, dangling or not.
  // Failures: a folder on the way that cannot be opened ("open <path>: ...").
  Result<bool> LeadsOutside(std::string_view relative) const;

  // The whole of the regular file `relative`, when it holds at most `limit`
  // bytes ("read <path>: File too large" otherwise); failures as
  // ReadSmallFile's, and the one above for a way out.
  Result<std::string> ReadSmallFile(std::string_view relative, size_t limit) const;

  // The entry's own size (a link's is its target text's), as a walk gives it.
  // Failures: "lstat <path>: <reason>".
  Result<int64_t> EntrySize(std::string_view relative) const;

 private:
  friend class ContainedSeriesReader;
  ContainedFolder(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string PathOf(std::string_view relative) const;
  // Where following `relative` ends: open with `flags` (O_NOFOLLOW added),
  // refused as a way out, or failed with `error`.
  struct Resolved {
    UniqueFd fd;
    bool outside = false;
    int error = 0;
  };
  Resolved Resolve(std::string_view relative, int flags) const;
  // Resolve as a result: "open <path>: leads outside <folder>" for a way out.
  Result<UniqueFd> Open(std::string_view relative, int flags) const;

  std::string path_;
  UniqueFd fd_;
};

// Streams files below a ContainedFolder one after another as FileSeriesReader
// does (the folder of the last one kept open, nothing allocated per file,
// access times left alone, a file that moves during its read refused), each
// reached as ContainedFolder says. One per thread; the folder must outlive it.
class ContainedSeriesReader {
 public:
  ContainedSeriesReader(const ContainedFolder& folder, std::span<uint8_t> buffer)
      : folder_(folder), buffer_(buffer) {}

  // Answers the bytes read. Messages name the whole path.
  Result<int64_t> Read(std::string_view relative,
                       const std::function<void(std::span<const uint8_t>)>& block);

 private:
  const ContainedFolder& folder_;
  std::span<uint8_t> buffer_;
  std::optional<std::string> parent_;  // of parent_fd_, invalid where it would not open
  UniqueFd parent_fd_;
};

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_CONTAINED_FOLDER_H_
