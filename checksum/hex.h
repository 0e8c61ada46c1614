// Bytes as lowercase hex, for the digest implementations.

#ifndef ORVANE_CHECKSUM_HEX_H_
#define ORVANE_CHECKSUM_HEX_H_

#include <cstdint>
#include <span>
#include <string>

namespace orvane::checksum {

// Two lowercase digits per byte, in the given order.
std::string ToHex(std::span<const uint8_t> bytes);

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_HEX_H_
