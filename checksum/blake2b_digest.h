// Unkeyed BLAKE2b behind the Digest interface.

#ifndef ORVANE_CHECKSUM_BLAKE2B_DIGEST_H_
#define ORVANE_CHECKSUM_BLAKE2B_DIGEST_H_

#include <cstddef>
#include <memory>

#include "checksum/digest.h"

namespace orvane::checksum {

// BLAKE2b with a `size`-byte result (1 to 64; 32 and 64 are the ones in use),
// or null for any other size.
std::unique_ptr<Digest> NewBlake2bDigest(size_t size);

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_BLAKE2B_DIGEST_H_
