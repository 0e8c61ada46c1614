// Reading a file from start to end in blocks of a fixed size.

#ifndef ORVANE_PLATFORM_FILE_READER_H_
#define ORVANE_PLATFORM_FILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/file_state.h"
#include "platform/platform_error.h"
#include "platform/unique_fd.h"

namespace orvane::platform {

// Streams one file through buffers it owns, so memory stays at two blocks
// whatever the file's size. Move-only; one instance is not thread-safe, but
// separate instances are independent.
class FileReader {
 public:
  static constexpr size_t kBlockSize = size_t{1} << 20;

  // Opens `path` for reading (following a symbolic link). The open never
  // blocks, and only a regular file is read: a device, FIFO or socket fails
  // with "not a regular file: <path>", a directory with "read <path>: Is a
  // directory". Other errors read "open <path>: <reason>".
  static Result<FileReader> Open(const std::string& path);

  // The next block: at most kBlockSize bytes (at most one byte more than the
  // file had at the open, for a smaller file), empty at the end of the file.
  // Blocks alternate between two buffers, so a block stays valid until the
  // second call after the one that returned it (or the reader's destruction):
  // one block can be consumed while the next is read. Errors read
  // "read <path>: <reason>", e.g. "read /x: Is a directory".
  Result<std::span<const uint8_t>> Next();

  // Ok when the file's size and modification and change times are those it
  // had at the open; "changed while being read: <path>" otherwise. Call it
  // after the last block, so a result is never kept for a file that was
  // written to meanwhile.
  Status CheckUnchanged() const;

  // The file as it was at the open.
  const FileState& opened() const { return opened_; }

 private:
  FileReader(UniqueFd fd, std::string path, FileState opened);

  UniqueFd fd_;
  std::string path_;
  FileState opened_;
  size_t block_ = kBlockSize;
  std::unique_ptr<uint8_t[]> buffers_;  // two blocks, used in turn
  size_t next_ = 0;
  uint64_t read_ = 0;  // bytes read so far
  bool at_end_ = false;
};

// The whole of the regular file `path` (a link is followed), when it holds at
// most `limit` bytes; "read <path>: File too large" otherwise. Other failures
// as FileReader's.
Result<std::string> ReadSmallFile(const std::string& path, size_t limit);

// Streams the regular file `path` (a link is followed) through `buffer`,
// calling `block` with each filled part in order, and answers the number of
// bytes read. For readers of many files: nothing is allocated per file, and
// the file's access time is left alone where the system allows. Failures as
// FileReader's, and "changed while being read: <path>" when the file moved
// during the read.
Result<int64_t> ReadFileThrough(const std::string& path, std::span<uint8_t> buffer,
                                const std::function<void(std::span<const uint8_t>)>& block);

// ReadSmallFile and ReadFileThrough for a file already open as `fd`, which
// they take over; `path` names it in messages.
Result<std::string> ReadSmallOpenFile(UniqueFd fd, const std::string& path, size_t limit);
Result<int64_t> ReadOpenFileThrough(UniqueFd fd, const std::string& path, std::span<uint8_t> buffer,
                                    const std::function<void(std::span<const uint8_t>)>& block);

// Streams many files one after another as ReadFileThrough does, keeping the
// folder of the last one open: a reader of many files in few folders (a walk's
// order) then looks up one name per file rather than every folder above it.
// Answers and failures as ReadFileThrough's, the messages naming the whole
// path. One per thread.
class FileSeriesReader {
 public:
  explicit FileSeriesReader(std::span<uint8_t> buffer) : buffer_(buffer) {}

  Result<int64_t> Read(const std::string& path,
                       const std::function<void(std::span<const uint8_t>)>& block);

 private:
  std::span<uint8_t> buffer_;
  std::optional<std::string> folder_;  // of folder_fd_, invalid where it would not open
  UniqueFd folder_fd_;
};

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_FILE_READER_H_
