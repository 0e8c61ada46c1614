// XXH64 (seed 0) behind the Digest interface.

#ifndef ORVANE_CHECKSUM_XXH64_DIGEST_H_
#define ORVANE_CHECKSUM_XXH64_DIGEST_H_

#include <memory>

#include "checksum/digest.h"

namespace orvane::checksum {

// The checksum reads as 16 hex digits in xxHash's canonical (big-endian)
// order. Null if the library cannot allocate its state.
std::unique_ptr<Digest> NewXxh64Digest();

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_XXH64_DIGEST_H_
