// A reader of OLE2 compound files (Microsoft's structured storage), enough to
// list the streams and read their first bytes. It trusts nothing in the file:
// every sector index is range-checked and every chain walk is bounded, so a
// loop or a wild index ends a read instead of hanging or crashing it.
#ifndef ORVANE_IDENTIFICATION_OLE2_READER_H_
#define ORVANE_IDENTIFICATION_OLE2_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "identification/byte_source.h"

namespace orvane::identification {

struct Ole2Entry {
  // Storage names joined with "/", without the control characters some
  // names start with ("\x01CompObj" reads "CompObj").
  std::string path;
  bool is_stream = false;
  uint64_t size = 0;
  uint32_t start = 0;
};

class Ole2Reader {
 public:
  // Directory entries read at most; a directory beyond this is cut short.
  static constexpr size_t kMaxEntries = 1 << 16;
  // Storage nesting read at most.
  static constexpr int kMaxDepth = 64;

  // Checks the header and reads the directory. `source` must outlive the
  // reader.
  static Result<std::unique_ptr<Ole2Reader>> Open(ByteSource& source);

  const std::vector<Ole2Entry>& entries() const { return entries_; }

  // The first min(entry.size, max_bytes) bytes of a stream.
  Status ReadStream(const Ole2Entry& entry, size_t max_bytes, std::string* out);

 private:
  explicit Ole2Reader(ByteSource& source) : source_(source) {}

  Status ReadHeader();
  Status ReadDirectory();
  // The FAT entry of a sector, read through a one-sector cache.
  Status Next(uint32_t sector, uint32_t* next);
  Status MiniNext(uint32_t sector, uint32_t* next);
  // Follows a chain from `start` appending sectors until max_bytes.
  Status ReadChain(uint32_t start, uint64_t max_bytes, std::string* out);
  Status LoadMiniStream();

  ByteSource& source_;
  uint32_t sector_shift_ = 9;
  uint32_t mini_shift_ = 6;
  uint32_t mini_cutoff_ = 4096;
  uint32_t first_directory_ = 0;
  uint32_t first_mini_fat_ = 0;
  uint32_t mini_fat_sectors_ = 0;
  uint64_t sector_count_ = 0;       // sectors the file can hold
  std::vector<uint32_t> fat_sectors_;  // from the DIFAT, in order
  uint32_t cached_fat_index_ = ~0u;
  std::vector<uint32_t> cached_fat_;
  bool mini_loaded_ = false;
  std::string mini_fat_;
  std::string mini_stream_;
  uint32_t root_start_ = 0;
  uint64_t root_size_ = 0;
  std::vector<Ole2Entry> entries_;
};

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_OLE2_READER_H_
