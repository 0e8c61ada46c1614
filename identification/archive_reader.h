// Members of archives and compressed files (ZIP, TAR, GZIP, BZIP2, XZ, 7z,
// ISO 9660) read through libarchive, one at a time, from any byte source.
#ifndef ORVANE_IDENTIFICATION_ARCHIVE_READER_H_
#define ORVANE_IDENTIFICATION_ARCHIVE_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "identification/byte_source.h"

struct archive;

namespace orvane::identification {

enum class ArchiveKind {
  kNone,        // not opened
  kArchive,     // members with names: ZIP, TAR, 7z, ISO 9660
  kCompressed,  // one compressed stream: GZIP, BZIP2, XZ (a TAR inside is read as TAR)
};

// What the PRONOM format `puid` is to the archive reader.
ArchiveKind ArchiveKindOf(std::string_view puid);

struct ArchiveMember {
  std::string name;  // as the archive gives it; "" for a compressed stream
  int64_t modified = 0;
};

class ArchiveReader {
 public:
  // `source` must outlive the reader.
  static Result<std::unique_ptr<ArchiveReader>> Open(ByteSource& source, ArchiveKind kind);
  ~ArchiveReader();

  // Moves to the next regular file; false at the end. Errors read
  // "archive: <libarchive's reason>".
  Result<bool> Next(ArchiveMember* member);

  // Streams the current member's bytes to `sink` in blocks; a sink that
  // answers false stops the read (and the result is Status::Stop()).
  Status ReadData(const std::function<bool(const uint8_t*, size_t)>& sink);

 private:
  ArchiveReader() = default;
  Status Failure() const;

  struct archive* archive_ = nullptr;
  struct ArchiveSourceState* state_ = nullptr;
};

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_ARCHIVE_READER_H_
