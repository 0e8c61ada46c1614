// Writing a file that replaces its destination only once it is whole.

#ifndef ORVANE_PLATFORM_REPLACING_FILE_H_
#define ORVANE_PLATFORM_REPLACING_FILE_H_

#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/unique_fd.h"

namespace orvane::platform {

// A file written under a temporary name in its destination's folder
// (".<name>.orvane-<random>.part") and renamed over the destination by Keep,
// once flushed to the disk. Until then the destination stays as it was: a
// reader never sees half a file, and a failed or cancelled writer leaves
// nothing of its own behind. A link standing at the destination is replaced
// itself, never written through. Move-only; one writer at a time.
class ReplacingFile {
 public:
  // Creates the temporary file (0666 less the umask). "create <path>:
  // <reason>" names the destination when its folder cannot take it, or when
  // the path is empty or holds a NUL byte.
  static Result<ReplacingFile> Create(const std::string& destination);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Discards a file neither kept nor discarded: what a failure left half done
  // goes, and the destination stays.
  ~ReplacingFile() { Discard(); }

  // Appends bytes. "write <destination>: <reason>" (a full disk, say); the
  // file should then be discarded.
  Status Write(std::string_view bytes);

  // Flushes the file to the disk and renames it over the destination.
  // Errors: "write <destination>: ..." for the flush, "rename <destination>:
  // ..." (a folder standing there: "Is a directory"); the temporary file is
  // then removed and the destination left as it was.
  Status Keep();

  // Removes the temporary file; nothing else changes. Safe to call twice.
  void Discard();

  const std::string& destination() const { return destination_; }

 private:
  ReplacingFile(UniqueFd fd, std::string destination, std::string temporary)
      : fd_(std::move(fd)), destination_(std::move(destination)), temporary_(std::move(temporary)) {}

  UniqueFd fd_;
  std::string destination_;
  std::string temporary_;  // empty once kept or discarded
};

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_REPLACING_FILE_H_
