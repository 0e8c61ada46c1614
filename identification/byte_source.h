// Random access to the bytes being identified: a file, or bytes in memory
// (a container's entry, a fuzzer's input).
#ifndef ORVANE_IDENTIFICATION_BYTE_SOURCE_H_
#define ORVANE_IDENTIFICATION_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_state.h"
#include "platform/unique_fd.h"
#include "base/status.h"

namespace orvane::identification {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  virtual uint64_t Size() const = 0;

  // Reads up to n bytes at offset into out and sets *got to how many it read;
  // fewer than n only where the source ends.
  virtual Status ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) = 0;
};

// Bytes the caller keeps alive for the source's life.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  Status ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// A regular file opened for reading; its size is taken when opened.
class FileSource : public ByteSource {
 public:
  // Errors read "open <path>: <reason>" as the file system gives them; a
  // device, FIFO or socket is refused with "not a regular file: <path>", a
  // directory with "read <path>: Is a directory".
  static Result<std::unique_ptr<FileSource>> Open(const std::string& path);

  // Ok when the file's size and times are still those of the open;
  // "changed while being read: <path>" otherwise.
  Status CheckUnchanged() const;

  // The file's state when it was opened (its size and modification time).
  const platform::FileState& opened_state() const { return opened_; }

  uint64_t Size() const override { return size_; }
  // Errors read "read <path>: <reason>".
  Status ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) override;

 private:
  FileSource(platform::UniqueFd fd, std::string path, platform::FileState opened)
      : fd_(std::move(fd)),
        path_(std::move(path)),
        opened_(opened),
        size_(static_cast<uint64_t>(opened.size)) {}

  platform::UniqueFd fd_;
  std::string path_;
  platform::FileState opened_;
  uint64_t size_;
};

// Reads exactly [offset, offset + n) or fails: bytes past the end are an
// error here, for readers of structures that must be whole.
Status ReadExactly(ByteSource& source, uint64_t offset, size_t n, uint8_t* out);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_BYTE_SOURCE_H_
