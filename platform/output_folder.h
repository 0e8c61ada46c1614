// Writing a transfer below the folder the user chose, safely.

#ifndef ORVANE_PLATFORM_OUTPUT_FOLDER_H_
#define ORVANE_PLATFORM_OUTPUT_FOLDER_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/task_progress.h"
#include "platform/file_state.h"
#include "platform/unique_fd.h"

namespace orvane::platform {

// Checks a copy against its source before the copy takes its final name.
class CopyCheck {
 public:
  virtual ~CopyCheck() = default;
  // Whether Source must see the source's bytes (holes as zeros); the copy
  // then passes through memory instead of the kernel's copy.
  virtual bool WantsSource() const = 0;
  virtual void Source(std::span<const uint8_t> bytes) = 0;
  // The copy's bytes as read back from the disk, in order.
  virtual void Copy(std::span<const uint8_t> bytes) = 0;
  // Ok when the copy matches; otherwise the reason, and the copy is discarded.
  virtual Status Verdict() = 0;
};

// What a folder made below an OutputFolder keeps of the folder it copies:
// its permission bits and times, given it once everything inside is written.
struct FolderSource {
  mode_t mode = 0;
  timespec accessed{};
  timespec modified{};
};

// The folder at `path` (a link is followed, as when it was added) as a
// FolderSource; none when it is gone, unreadable or no folder, and the copy
// then keeps the usual bits and the time it was made.
std::optional<FolderSource> ReadFolderSource(const std::string& path);

// A file written below an OutputFolder under its temporary name and not yet
// in place: OutputFolder::Publish gives it its name, and one dropped before
// that removes its temporary file. It holds two descriptors (the file and its
// folder) until then. Move-only.
class StagedFile {
 public:
  StagedFile(StagedFile&& other) noexcept = default;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { Discard(); }

  // The whole path it will have, for messages.
  const std::string& path() const { return path_; }

 private:
  friend class OutputFolder;
  StagedFile() = default;
  void Discard();

  UniqueFd folder_;
  UniqueFd out_;
  std::string temporary_;  // set once the temporary file exists
  std::string name_;       // its final name in folder_
  std::string path_;
  std::optional<FileState> source_;  // a copy's: the mode and times to give it
  // Set by OutputFolder::Flush: the file is on the disk (or flush_error_
  // says why not) and its pages were dropped to be read back.
  bool flushed_ = false;
  int flush_error_ = 0;
};

// The folder a commit writes beneath, held open. Every destination is reached
// from it one name at a time without following a symbolic link, so nothing
// already standing inside (a link above all) can send a write elsewhere; files
// and folders are only ever created, never replaced. A file is written under a
// temporary name in its folder (".orvane-<random>.part"), flushed, and renamed
// into place only when complete, so an interrupted commit leaves no truncated
// file under a final name.
//
// `relative` paths are names joined by "/" below the folder; each name must be
// usable (not empty, ".", "..", no NUL), which callers check before writing.
// Messages name the whole path (location + "/" + relative). Folders are made
// and finished by one thread; files may be written by several at once.
class OutputFolder {
 public:
  // Creates `location` with any missing parents, like `mkdir -p`, and holds it
  // open. Links along `location` itself are followed: the user chose it.
  static Result<OutputFolder> Open(const std::string& location);

  // The location as given to Open.
  const std::string& location() const { return location_; }

  // True when anything (a link included, dangling or not) stands at `name`
  // directly in the location.
  bool Holds(const std::string& name) const;

  // Creates the folder `relative`, which must not exist: "mkdir <path>: File
  // exists" when anything stands there, a link included. With a `source`, it
  // is made 0700 and receives the source's permission bits (no setuid,
  // setgid or sticky) and its access and modification times from Finish, so
  // its contents can be written first even when the bits forbid writing,
  // and the times are not moved again by writing them; without one it gets
  // 0777 less the umask, and keeps the time it was made.
  Status MakeFolder(std::string_view relative, std::optional<FolderSource> source);

  // Creates the file `relative` holding `contents` (0666 less the umask).
  // "create <path>: File exists" when anything stands there.
  Status WriteFile(std::string_view relative, std::string_view contents);

  // Creates the file `relative` as a copy of the regular file `source` (a link
  // is followed): its contents (holes stay holes where the file systems report
  // them), its permission bits without setuid, setgid and sticky, and its
  // access and modification times. Fails with "not a regular file: <source>"
  // for a device, FIFO or socket, "changed while being read: <source>" when
  // the source's size or times moved during the copy, "create <path>: File
  // exists" when anything stands at the destination, and "copy <source> to
  // <path>: <reason>" when the copy itself fails (a full disk, say). The bytes
  // copied are added to `progress` (when given) as they go, and a cancelled
  // `progress` stops the copy within one chunk with "cancelled", leaving no
  // file.
  //
  // With `check`, the copy is flushed, dropped from the page cache and read
  // back from the disk through `check` (without moving its access time)
  // before it takes its name; a failed Verdict fails the copy with that
  // reason, leaving no file.
  Status CopyFile(const std::string& source, std::string_view relative,
                  TaskProgress* progress = nullptr, CopyCheck* check = nullptr);

  // CopyFile in three steps, for many files at once. StageCopy writes the copy
  // under its temporary name, with CopyFile's checks and failures up to the
  // read back, and starts writing it to the disk. Flush then puts every staged
  // file on the disk with one flush of the file system: on a journalling file
  // system each file's own flush waits for a journal commit, which made
  // committing many small files take ten times as long as copying them.
  // With `read_back`, the files are then dropped from the page cache and
  // their reads from the disk begun together, so the disk serves them side by
  // side. Publish finally does the rest of CopyFile for one file: the flush
  // (unless Flush did it), the read back through `check`, the source's
  // permission bits and times, and the final name. StageCopy and Publish are
  // safe on several threads at once for different files.
  Result<StagedFile> StageCopy(const std::string& source, std::string_view relative,
                               TaskProgress* progress = nullptr, CopyCheck* check = nullptr);
  void Flush(std::span<StagedFile> staged, bool read_back);
  Status Publish(StagedFile& staged, CopyCheck* check = nullptr);

  // Gives every folder made with a source its source's permission bits and
  // then its times, deepest first. Call it once everything is written: a
  // folder's modification time moves with every entry made in it.
  Status Finish();

 private:
  OutputFolder(std::string location, UniqueFd root);

  std::string PathOf(std::string_view relative) const;
  // The folder that holds `relative`, opened without following links, and the
  // last name of `relative`.
  Result<UniqueFd> OpenParent(std::string_view relative, std::string_view* name) const;
  // Creates the temporary file for `relative` (refused when anything stands
  // at the final name) and writes it through `fill`.
  template <typename Fill>
  Result<StagedFile> Stage(std::string_view relative, mode_t mode, Fill fill);

  std::string location_;
  UniqueFd root_;
  std::vector<std::pair<std::string, FolderSource>> folder_sources_;
};

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_OUTPUT_FOLDER_H_
