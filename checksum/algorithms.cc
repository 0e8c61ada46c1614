#include "checksum/algorithms.h"

#include "checksum/blake2b_digest.h"
#include "checksum/crc32_digest.h"
#include "checksum/evp_digest.h"
#include "checksum/xxh64_digest.h"

namespace orvane::checksum {

// CRC-32 (IEEE) and XXH64 (seed 0) are no fixity for a bag; the BLAKE2b ones
// are unkeyed. OpenSSL's BLAKE2b runs faster than libb2's, but its 3.0 release
// offers only the 64-byte form, so the 32-byte one stays with libb2.
const std::array<Algorithm, 8> kAlgorithms = {{
    {"SHA512", "sha512", "sha512", [] { return NewEvpDigest("SHA512"); }},
    {"SHA256", "sha256", "sha256", [] { return NewEvpDigest("SHA256"); }},
    {"SHA1", "sha1", "sha1", [] { return NewEvpDigest("SHA1"); }},
    {"MD5", "md5", "md5", [] { return NewEvpDigest("MD5"); }},
    {"CRC", "crc", "", [] { return NewCrc32Digest(); }},
    {"blake2b-512", "blake512", "blake2b512", [] { return NewEvpDigest("blake2b-512"); }},
    {"blake2b-256", "blake256", "blake2b256", [] { return NewBlake2bDigest(32); }},
    {"XXH64", "xx64", "", [] { return NewXxh64Digest(); }},
}};

const Algorithm* FindAlgorithmByLabel(std::string_view label) {
  for (const Algorithm& algorithm : kAlgorithms) {
    if (algorithm.label == label) return &algorithm;
  }
  return nullptr;
}

const Algorithm* FindAlgorithmByKeyword(std::string_view keyword) {
  for (const Algorithm& algorithm : kAlgorithms) {
    if (algorithm.keyword == keyword) return &algorithm;
  }
  return nullptr;
}

}  // namespace orvane::checksum
