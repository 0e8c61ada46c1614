// Streaming checksums of the algorithms an archivist can choose, behind one
// interface.

#ifndef ORVANE_CHECKSUM_DIGEST_H_
#define ORVANE_CHECKSUM_DIGEST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::checksum {

// One running checksum. An instance is not thread-safe; separate instances
// are independent.
class Digest {
 public:
  virtual ~Digest() = default;

  // Adds `size` bytes at `data` (which may be null when size is 0).
  virtual void Write(const uint8_t* data, size_t size) = 0;

  // The checksum of everything written since construction or Reset(), as
  // lowercase hex in the algorithm's usual byte order (2 * Size() digits).
  // Does not change the state: more writes may follow. Empty only if the
  // underlying library failed.
  virtual std::string HexSum() const = 0;

  // Starts over, as if newly made.
  virtual void Reset() = 0;

  // Bytes in the checksum.
  virtual size_t Size() const = 0;

  // Bytes the algorithm consumes at a time; writes of multiples of it are
  // the cheapest.
  virtual size_t BlockSize() const = 0;
};

// A new digest for the algorithm labelled `label` in the algorithm table
// (exact case); null for any other label, or if the library cannot provide the
// algorithm. Thread-safe.
std::unique_ptr<Digest> NewDigest(std::string_view label);

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_DIGEST_H_
