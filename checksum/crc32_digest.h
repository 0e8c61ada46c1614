// CRC-32 (IEEE 802.3, as in zip and PNG) behind the Digest interface.

#ifndef ORVANE_CHECKSUM_CRC32_DIGEST_H_
#define ORVANE_CHECKSUM_CRC32_DIGEST_H_

#include <memory>

#include "checksum/digest.h"

namespace orvane::checksum {

// The checksum reads as 8 hex digits, most significant first.
std::unique_ptr<Digest> NewCrc32Digest();

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_CRC32_DIGEST_H_
