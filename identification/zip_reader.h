// Reading a ZIP archive's entry names and the first bytes of entries through
// libzip, after checking that its central directory is of a sane size, so a
// hostile archive cannot make libzip allocate without bound.
#ifndef ORVANE_IDENTIFICATION_ZIP_READER_H_
#define ORVANE_IDENTIFICATION_ZIP_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/status.h"
#include "identification/byte_source.h"

struct zip;

namespace orvane::identification {

class ZipReader {
 public:
  // Central directories above this size are refused (about 180,000 entries).
  static constexpr uint64_t kMaxCentralDirectory = uint64_t{8} << 20;

  // `source` must outlive the reader.
  static Result<std::unique_ptr<ZipReader>> Open(ByteSource& source);
  ~ZipReader();

  // Whether the archive holds the entry; a name ending in "/" also matches
  // when only entries below that folder are listed.
  bool Has(const std::string& name) const;

  // The first bytes of an entry, decompressed, never more than max_bytes
  // however large the entry claims to be.
  Status Read(const std::string& name, size_t max_bytes, std::string* out, bool* whole);

 private:
  ZipReader() = default;

  struct zip* archive_ = nullptr;
  std::unordered_map<std::string, uint64_t> names_;
};

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_ZIP_READER_H_
