// Depth-first walk of a directory tree in a fixed, portable order.

#ifndef ORVANE_PLATFORM_DIRECTORY_WALK_H_
#define ORVANE_PLATFORM_DIRECTORY_WALK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_times.h"
#include "platform/platform_error.h"

namespace orvane::platform {

// One entry met by the walk. The views point into the walk's own buffers and
// are valid only during the visitor's call: copy what must outlive it.
struct WalkEntry {
  // The root exactly as given, or its parent's path + "/" + name ("/" is not
  // doubled when the parent already ends with one).
  std::string_view path;
  // The last element of `path` (for the root: its last non-empty element, or
  // "/" for the file system root).
  std::string_view name;
  // True for a real directory; a symbolic link, whatever it points to, is not.
  bool is_directory = false;
  // The entry's own size in bytes (a symbolic link's is its target text's).
  int64_t size = 0;
  // The entry's own four times, read by the same call that gave its type and
  // size, so a walk costs one status call per entry.
  FileTimes times;
  // True for a symbolic link.
  bool is_link = false;
};

// Called once per entry; returns false to end the walk early.
using WalkVisitor = std::function<bool(const WalkEntry&)>;

// Visits `root` and then, if it is a directory, everything below it in
// preorder: each directory's entries in ascending byte order of their names,
// each entry's subtree finished before the next entry. "." and ".." are
// skipped; symbolic links are reported and never followed.
//
// Returns nothing when the walk finished or the visitor ended it. Returns the
// first error otherwise, which ends the walk: an entry that cannot be
// examined ("lstat <path>: ...") before it is visited, or a directory that
// cannot be opened or listed ("open <path>: ..." / "read <path>: ...") after
// it was visited.
//
// Depth is bounded only by the file system: the walk keeps its own stack and
// at most a few dozen directories open, whatever the depth. The visitor is
// called on the calling thread; concurrent walks are independent.
Status WalkTree(const std::string& root, const WalkVisitor& visit);

// The same walk, entries, order and errors, with no status call for a regular
// file or directory whose listing says so (most local file systems do): such
// an entry is visited with `size` -1 and empty `times`. The root, links and
// every other entry carry them as in WalkTree. For walks that need only names
// and types, where a status call per entry would be most of the cost.
Status WalkTreeTypes(const std::string& root, const WalkVisitor& visit);

// The size the walk gives the entry at `path`: its own, a link's being its
// target text's. Failures: "lstat <path>: <reason>".
Result<int64_t> EntrySize(const std::string& path);

// The same walk, entries, order and errors, with the listing and status
// calls made on a thread of their own up to a few thousand entries ahead of
// the visitor. Where the visitor's own work (making records) costs as much
// as the walk, the two then take the time of the slower instead of their
// sum. The visitor is still called on the calling thread, one entry at a
// time; the walk stops soon after the visitor ends it.
Status WalkTreeAhead(const std::string& root, const WalkVisitor& visit);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_DIRECTORY_WALK_H_
