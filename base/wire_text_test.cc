/*
 * Checks the mapping in both directions, on fixed cases and on random bytes. Validity of the
 * output is judged by a separate checker written here, so that a mistake in the decoder under test
 * cannot vouch for itself.
 */
#include "base/wire_text.h"

#include <random>

#include <gtest/gtest.h>

namespace orvane {
namespace {

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = s[i];
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char c = s[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by sequence length; entry 0 is not reached, since a length of 0 has already
    // returned.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

TEST(WireText, LeavesValidTextAndEscapesTheRest) {
  struct Case {
    std::string bytes;
    std::string wire;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9 \xE5\x90\x8D.pdf", "caf\xC3\xA9 \xE5\x90\x8D.pdf"},
      {"caf\xE9.txt", "caf\xF4\x8F\xBF\xA9.txt"},            // Latin-1 é
      {"\xFF", "\xF4\x8F\xBF\xBF"},
      {"\x80", "\xF4\x8F\xBE\x80"},
      {"\xC3", "\xF4\x8F\xBF\x83"},                          // cut short
      {"\xED\xA0\x80", "\xF4\x8F\xBF\xAD\xF4\x8F\xBE\xA0\xF4\x8F\xBE\x80"},  // a surrogate
      {"\xF4\x8F\xBE\x80",                                   // U+10FF80 itself
       "\xF4\x8F\xBF\xB4\xF4\x8F\xBE\x8F\xF4\x8F\xBE\xBE\xF4\x8F\xBE\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toWire(c.bytes), c.wire);
    EXPECT_TRUE(validUtf8(toWire(c.bytes)));
    EXPECT_EQ(fromWire(c.wire), c.bytes);
  }
}

TEST(WireText, EveryByteStringComesBack) {
  // The fixed seed gives the same byte strings on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string bytes(random() % 24, '\0');
    // About a third of the bytes are drawn from F2 to F4, the rest from the whole range. This
    // makes four-byte leads, and F4 in particular, far more frequent than uniform bytes would.
    // Lengths run from 0 to 23, so empty strings and sequences cut off at the end occur too.
    for (char& c : bytes) c = static_cast<char>(random() % 3 ? random() % 256 : 0xF4 - random() % 3);
    const std::string wire = toWire(bytes);
    ASSERT_TRUE(validUtf8(wire));
    ASSERT_EQ(fromWire(wire), bytes);
  }
}

TEST(IsUtf8, AcceptsOnlyWellFormedText) {
  const struct {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain.txt", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x93\x81", true},
      {"caf\xE9", false},          // Latin-1
      {"\xC3", false},             // cut short
      {"\xED\xA0\x80", false},     // a surrogate
      {"\xC0\xAF", false},         // overlong
      {"\xF4\x90\x80\x80", false}, // past U+10FFFF
  };
  // The input goes through toWire in the message because some cases are not valid UTF-8 and would
  // garble the output.
  for (const auto& c : cases) EXPECT_EQ(isUtf8(c.bytes), c.utf8) << toWire(c.bytes);
}

}  // namespace
}  // namespace orvane
