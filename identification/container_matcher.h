// Container identification: the formats whose container signatures match the
// files inside a ZIP or OLE2 container.
#ifndef ORVANE_IDENTIFICATION_CONTAINER_MATCHER_H_
#define ORVANE_IDENTIFICATION_CONTAINER_MATCHER_H_

#include <cstdint>
#include <vector>

#include "base/status.h"
#include "identification/byte_source.h"
#include "identification/signature_set.h"

namespace orvane::identification {

// Bytes read from one file inside a container at most: signatures look near
// an entry's start, and an entry may claim gigabytes.
inline constexpr size_t kContainerEntryCap = size_t{256} << 10;

// The formats of every container signature of `type` that matches, each
// once, in the set's order. A container that cannot be read is the error.
Result<std::vector<uint32_t>> MatchContainer(const SignatureSet& set, ContainerType type,
                                             ByteSource& source);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_CONTAINER_MATCHER_H_
