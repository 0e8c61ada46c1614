/*
 * Turns arbitrary bytes into valid UTF-8 and back. One decoder, which measures the valid sequence
 * at a position, drives both the checks and the outward pass. That pass replaces each byte outside
 * a valid sequence, and each byte of a genuine character from the escape range, with a four-byte
 * escape. The way back needs no decoder: it looks for the escape pattern and copies everything
 * else.
 */
#include "base/wire_text.h"

#include <cstdint>

namespace orvane {
namespace {

// U+10FF80 to U+10FFFF in UTF-8: F4 8F BE 80 to F4 8F BF BF.
bool isEscape(std::string_view s, size_t i) {
  return i + 3 < s.size() + 0 && static_cast<uint8_t>(s[i]) == 0xF4 &&
         static_cast<uint8_t>(s[i + 1]) == 0x8F &&
         (static_cast<uint8_t>(s[i + 2]) & 0xFE) == 0xBE &&
         (static_cast<uint8_t>(s[i + 3]) & 0xC0) == 0x80;
}

// Takes only bytes from 0x80 up: a lower one would give BC or BD as third byte, which isEscape
// does not match, so it would not come back. For example 0xE9 has top bits 3 and low bits 0x29,
// giving F4 8F BF A9.
void appendEscaped(std::string& out, uint8_t byte) {
  // U+10FF00 + byte, for bytes 0x80 to 0xFF.
  out += static_cast<char>(0xF4);
  out += static_cast<char>(0x8F);
  out += static_cast<char>(0xBC | (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3F));
}

// Length of the valid UTF-8 sequence starting at i, or 0.
size_t validAt(std::string_view s, size_t i) {
  const uint8_t b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) return 1;
  size_t length;
  uint32_t min;
  uint32_t cp;
  if ((b & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const uint8_t c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The minimum for the length rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool needsEscape(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = validAt(s, i);
    if (n == 0 || isEscape(s, i)) return true;
    i += n;
  }
  return false;
}

}  // namespace

size_t utf8LengthAt(std::string_view bytes, size_t i) {
  return i < bytes.size() ? validAt(bytes, i) : 0;
}

bool isUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = validAt(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string toWire(std::string_view bytes) {
  if (!needsEscape(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = validAt(bytes, i);
    if (n == 0 || isEscape(bytes, i)) {
      // After an invalid start only one byte is consumed, so the next is tried as a start of its
      // own. A character of the escape range has all four bytes escaped, making 16.
      const size_t count = n == 0 ? 1 : n;
      for (size_t k = 0; k < count; ++k) appendEscaped(out, static_cast<uint8_t>(bytes[i + k]));
      i += count;
      continue;
    }
    out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

std::string fromWire(std::string_view text) {
  // Every escape begins with F4, so text without that byte holds none.
  if (text.find(static_cast<char>(0xF4)) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (isEscape(text, i)) {
      out += static_cast<char>(((static_cast<uint8_t>(text[i + 2]) & 0x03) << 6) |
                               (static_cast<uint8_t>(text[i + 3]) & 0x3F));
      i += 4;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace orvane
