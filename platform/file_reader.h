// Reading a file from start to end in blocks of a fixed size.

#ifndef ORVANE_PLATFORM_FILE_READER_H_
#define ORVANE_PLATFORM_FILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
  // blocks: a FIFO without a writer reads as empty instead of hanging.
  // Errors read "open <path>: <reason>".
  static Result<FileReader> Open(const std::string& path);

  // The next block: at most kBlockSize bytes, empty at the end of the file.
  // Blocks alternate between two buffers, so a block stays valid until the
  // second call after the one that returned it (or the reader's destruction):
  // one block can be consumed while the next is read. Errors read
  // "read <path>: <reason>", e.g. "read /x: Is a directory".
  Result<std::span<const uint8_t>> Next();

 private:
  FileReader(UniqueFd fd, std::string path);

  UniqueFd fd_;
  std::string path_;
  std::unique_ptr<uint8_t[]> buffers_;  // two blocks, used in turn
  size_t next_ = 0;
};

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_FILE_READER_H_
