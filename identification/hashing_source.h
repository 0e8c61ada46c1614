// A byte source that digests what is read through it, so that a file the
// engine reads whole anyway (up to twice kWindowSize) is read once for both
// its identification and its checksum.
#ifndef ORVANE_IDENTIFICATION_HASHING_SOURCE_H_
#define ORVANE_IDENTIFICATION_HASHING_SOURCE_H_

#include <cstdint>
#include <string>

#include "base/status.h"
#include "checksum/digest.h"
#include "identification/byte_source.h"

namespace orvane::identification {

class HashingSource : public ByteSource {
 public:
  // Neither `inner` nor `digest` is owned; both must outlive this source.
  // The digest is reset first.
  HashingSource(ByteSource& inner, checksum::Digest& digest);

  uint64_t Size() const override { return inner_.Size(); }
  // Reads from the inner source; the bytes that continue the digested prefix
  // are added to the digest, bytes before or beyond it are not.
  Status ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) override;

  // Reads whatever of the source the identification left undigested and
  // answers the checksum of all of it. A source that ends before its
  // Size() fails with "unexpected end of data".
  Result<std::string> Finish();

 private:
  void Absorb(uint64_t offset, const uint8_t* data, size_t got);

  ByteSource& inner_;
  checksum::Digest& digest_;
  uint64_t digested_ = 0;  // bytes [0, digested_) are in the digest
};

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_HASHING_SOURCE_H_
