// Texts on the contract. The contract's strings must be valid UTF-8, yet file
// names from older systems often are not, and one such name must neither make
// a whole reply unreadable nor lose the way back to the file. The server keeps
// every text as the bytes it came with; at the contract's edge, each byte that
// is not part of valid UTF-8 travels as the private-use character U+10FF00 plus
// the byte (U+10FF80 to U+10FFFF), and comes back as that byte. A genuine
// character of that range is sent byte by byte the same way, so the mapping
// is reversible for every text.
#ifndef ORVANE_BASE_WIRE_TEXT_H_
#define ORVANE_BASE_WIRE_TEXT_H_

#include <string>
#include <string_view>

namespace orvane {

// Valid UTF-8 for any bytes; the text itself when it needs no change.
std::string toWire(std::string_view bytes);

// The bytes a text from the contract stands for.
std::string fromWire(std::string_view text);

// Whether `bytes` is valid UTF-8 as it is (no escaping needed to send it).
bool isUtf8(std::string_view bytes);

// The length of the valid UTF-8 sequence that starts at `i` of `bytes`
// (1 for ASCII), or 0 when none starts there.
size_t utf8LengthAt(std::string_view bytes, size_t i);

}  // namespace orvane

#endif  // ORVANE_BASE_WIRE_TEXT_H_
