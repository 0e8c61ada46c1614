// Bytes as lowercase hex, for the digest implementations.

#ifndef ORVANE_CHECKSUM_HEX_H_
#define ORVANE_CHECKSUM_HEX_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane::checksum {

// Two lowercase digits per byte, in the given order.
std::string ToHex(std::span<const uint8_t> bytes);

// Whether `text` is one or more hexadecimal digits, of either case.
bool IsHex(std::string_view text);

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_HEX_H_
