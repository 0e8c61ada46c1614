// Reading a file from start to end in blocks of a fixed size.

#ifndef ORVANE_BACKEND_PLATFORM_FILE_READER_H_
#define ORVANE_BACKEND_PLATFORM_FILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "backend/platform/platform_error.h"
#include "backend/platform/unique_fd.h"

namespace orvane::platform {

// Streams one file through a buffer it owns, so memory stays at kBlockSize
// whatever the file's size. Move-only; one instance is not thread-safe, but
// separate instances are independent.
class FileReader {
 public:
  static constexpr size_t kBlockSize = size_t{1} << 20;

  // Opens `path` for reading (following a symbolic link). The open never
  // blocks: a FIFO without a writer reads as empty instead of hanging.
  // Errors read "open <path>: <reason>".
  static Result<FileReader> Open(const std::string& path);

  // The next block: at most kBlockSize bytes, valid until the next call or
  // the reader's destruction; empty at the end of the file. Errors read
  // "read <path>: <reason>", e.g. "read /x: Is a directory".
  Result<std::span<const uint8_t>> Next();

 private:
  FileReader(UniqueFd fd, std::string path);

  UniqueFd fd_;
  std::string path_;
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace orvane::platform

#endif  // ORVANE_BACKEND_PLATFORM_FILE_READER_H_
