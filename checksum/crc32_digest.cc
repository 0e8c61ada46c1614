#include "checksum/crc32_digest.h"

#include <libdeflate.h>

#include "checksum/hex.h"

namespace orvane::checksum {
namespace {

class Crc32Digest : public Digest {
 public:
  void Write(const uint8_t* data, size_t size) override {
    // libdeflate's CRC folds with carry-less multiplication: several times
    // zlib's speed, so hashing keeps up with reading.
    if (size > 0) crc_ = libdeflate_crc32(crc_, data, size);
  }

  std::string HexSum() const override {
    const uint8_t bytes[4] = {static_cast<uint8_t>(crc_ >> 24), static_cast<uint8_t>(crc_ >> 16),
                              static_cast<uint8_t>(crc_ >> 8), static_cast<uint8_t>(crc_)};
    return ToHex(bytes);
  }

  void Reset() override { crc_ = 0; }
  size_t Size() const override { return 4; }
  size_t BlockSize() const override { return 1; }

 private:
  uint32_t crc_ = 0;
};

}  // namespace

std::unique_ptr<Digest> NewCrc32Digest() { return std::make_unique<Crc32Digest>(); }

}  // namespace orvane::checksum
