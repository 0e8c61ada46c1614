#include "base/readable_text.h"

#include <cstdint>

#include "base/wire_text.h"

namespace orvane {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool escapeAt(std::string_view text, size_t i) {
  return i + 3 < text.size() + 0 && text[i] == '\\' && text[i + 1] == 'x' &&
         hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0;
}

// Bytes shown as escapes: those outside valid UTF-8, control characters,
// and the private-use characters the wire form uses for stray bytes (a font
// draws them as boxes too).
size_t plainLengthAt(std::string_view bytes, size_t i) {
  const uint8_t b = static_cast<uint8_t>(bytes[i]);
  if (b < 0x20 || b == 0x7F) return 0;
  const size_t n = utf8LengthAt(bytes, i);
  if (n == 4 && b == 0xF4 && static_cast<uint8_t>(bytes[i + 1]) == 0x8F &&
      static_cast<uint8_t>(bytes[i + 2]) >= 0xBC) {
    return 0;
  }
  return n;
}

}  // namespace

std::string toReadable(std::string_view wire) {
  const std::string bytes = fromWire(wire);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = plainLengthAt(bytes, i);
    if (n == 0) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
      ++i;
      continue;
    }
    if (bytes[i] == '\\') {
      // Doubled only where the next piece would read as an escape with it.
      const size_t next = i + 1;
      const bool ambiguous =
          next < bytes.size() && (bytes[next] == '\\' || plainLengthAt(bytes, next) == 0 ||
                                  (next + 2 < bytes.size() && bytes[next] == 'x' &&
                                   hexValue(bytes[next + 1]) >= 0 && hexValue(bytes[next + 2]) >= 0));
      out += ambiguous ? "\\\\" : "\\";
      ++i;
      continue;
    }
    out.append(bytes, i, n);
    i += n;
  }
  return out;
}

std::string fromReadable(std::string_view readable) {
  std::string bytes;
  bytes.reserve(readable.size());
  for (size_t i = 0; i < readable.size();) {
    if (escapeAt(readable, i)) {
      bytes += static_cast<char>(hexValue(readable[i + 2]) * 16 + hexValue(readable[i + 3]));
      i += 4;
    } else if (readable[i] == '\\' && i + 1 < readable.size() && readable[i + 1] == '\\') {
      bytes += '\\';
      i += 2;
    } else {
      bytes += readable[i++];
    }
  }
  return toWire(bytes);
}

}  // namespace orvane
