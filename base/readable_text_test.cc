#include "base/readable_text.h"

#include <random>

#include <gtest/gtest.h>

#include "base/wire_text.h"

namespace orvane {
namespace {

TEST(ReadableText, ShowsStrayBytesAndControlsAsEscapes) {
  struct Case {
    std::string bytes;     // as on disk
    std::string readable;  // as shown
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9 \xE5\x90\x8D.pdf", "caf\xC3\xA9 \xE5\x90\x8D.pdf"},
      {"caf\xE9-notes.txt", "caf\\xE9-notes.txt"},
      {"\xFF\x80", "\\xFF\\x80"},
      {"tab\there\n", "tab\\x09here\\x0A"},
      {"del\x7F", "del\\x7F"},
      {"a\\b", "a\\b"},                      // an ordinary backslash stays single
      {"end\\", "end\\"},
      {"a\\\\b", "a\\\\\\b"},                // before another backslash it doubles
      {"a\\xE9", "a\\\\xE9"},                // before what reads as an escape
      {"a\\xg1", "a\\xg1"},                  // not hex: no escape, no doubling
      {"a\\\xE9", "a\\\\\\xE9"},             // before a stray byte
      {"\xF4\x8F\xBF\xA9", "\\xF4\\x8F\\xBF\\xA9"},  // a genuine stand-in character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readable);
    const std::string wire = toWire(c.bytes);
    EXPECT_EQ(toReadable(wire), c.readable);
    EXPECT_TRUE(isUtf8(toReadable(wire)));
    EXPECT_EQ(fromReadable(c.readable), wire);
  }
}

TEST(ReadableText, TypedEscapesOfEitherCaseAreBytes) {
  EXPECT_EQ(fromReadable("caf\\xe9"), toWire("caf\xE9"));
  EXPECT_EQ(fromReadable("caf\\xE9"), toWire("caf\xE9"));
  EXPECT_EQ(fromReadable("\\x4"), "\\x4");
  EXPECT_EQ(fromReadable("\\"), "\\");
}

TEST(ReadableText, EveryTextComesBackToItsBytes) {
  std::mt19937 random(18);
  // Backslashes, "x", hex digits and stray bytes are over-represented: they
  // are where a wrong rule would show.
  const std::string alphabet = "\\\\\\xxAf0 a/\xE9\xC3\xA9\xF4\x8F\xBF\x80\x01";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (int n = length(random); n > 0; --n) bytes += alphabet[pick(random)];
    const std::string wire = toWire(bytes);
    const std::string readable = toReadable(wire);
    ASSERT_TRUE(isUtf8(readable)) << readable;
    ASSERT_EQ(fromReadable(readable), wire) << readable;
  }
}

}  // namespace
}  // namespace orvane
