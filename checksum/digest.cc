#include "checksum/digest.h"

#include "checksum/blake2b_digest.h"
#include "checksum/crc32_digest.h"
#include "checksum/evp_digest.h"
#include "checksum/xxh64_digest.h"

namespace orvane::checksum {

std::unique_ptr<Digest> NewDigest(std::string_view label) {
  if (label == "CRC") return NewCrc32Digest();
  if (label == "MD5" || label == "SHA1" || label == "SHA256" || label == "SHA512") {
    return NewEvpDigest(label);
  }
  if (label == "XXH64") return NewXxh64Digest();
  if (label == "blake2b-256") return NewBlake2bDigest(32);
  // OpenSSL's BLAKE2b runs faster than libb2's; its 3.0 release offers only the
  // 64-byte form, so the 32-byte one stays with libb2.
  if (label == "blake2b-512") return NewEvpDigest(label);
  return nullptr;
}

}  // namespace orvane::checksum
