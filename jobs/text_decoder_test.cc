/*
 * Runs the decoders and the encoding detector over small inputs held in tables. Valid text is fed
 * in pieces of several sizes, so that characters are cut at different points and the result must
 * not depend on where. Refused text goes in whole, to pin down both the message and the output
 * kept from before the bad bytes.
 */
#include "jobs/text_decoder.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A view without a copy: the text must outlive the span.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Decodes `input` fed in pieces of `piece` bytes.
Result<std::string> decode(std::string_view encoding, std::string_view input, size_t piece) {
  Result<std::unique_ptr<TextDecoder>> decoder = TextDecoder::Open(encoding);
  if (!decoder.ok()) return decoder.status();
  std::string out;
  // `piece` must be above 0, or the loop would not advance.
  for (size_t at = 0; at < input.size(); at += piece) {
    if (Status s = decoder.value()->Decode(bytes(input.substr(at, piece)), false, out); !s.ok()) return s;
  }
  // The empty last call makes a character left unfinished an error rather than a silent loss.
  if (Status s = decoder.value()->Decode({}, true, out); !s.ok()) return s;
  return out;
}

TEST(TextDecoder, DecodesEachEncodingWhateverTheBlocks) {
  // The UTF-16 inputs contain NUL bytes, so their lengths are spelled out; 3D D8 00 DE is the
  // surrogate pair for U+1F600. Byte 80 is the euro sign in Windows-1252.
  const struct {
    std::string_view encoding;
    std::string_view input;
    std::string_view text;
  } cases[] = {
      {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"utf8", "plain", "plain"},
      {"UTF-16LE", std::string_view("c\0a\0f\0\xE9\0=\0\xAC\x20\x3D\xD8\0\xDE", 16),
       "caf\xC3\xA9=\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"UTF-16BE", std::string_view("\0c\0a\0f\0\xE9", 8), "caf\xC3\xA9"},
      {"Windows-1252", "caf\xE9 \x80 \x93q\x94", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // Pieces of one byte cut a multi-byte character after each of its bytes; 1000 holds an input
    // whole.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
      Result<std::string> text = decode(c.encoding, c.input, piece);
      ASSERT_TRUE(text.ok()) << c.encoding << " in pieces of " << piece << ": " << text.message();
      EXPECT_EQ(text.value(), c.text) << c.encoding << " in pieces of " << piece;
    }
  }
}

TEST(TextDecoder, RefusesBytesThatAreNotTextNamingThem) {
  // ED A0 80 would encode a surrogate, which UTF-8 does not allow, and 00 DC is a trail surrogate
  // with no lead before it. E2 82 fails just because `last` is set.
  const struct {
    std::string_view encoding;
    std::string_view input;
    std::string_view message;
    std::string_view before;  // what was decoded before them
  } cases[] = {
      {"UTF-8", "ab\xE9z", "byte E9 is not UTF-8", "ab"},
      {"UTF-8", "ab\xC3(", "byte C3 is not UTF-8", "ab"},
      {"UTF-8", "ab\xF0\x9F\x98z", "bytes F0 9F 98 are not UTF-8", "ab"},
      {"UTF-8", "ab\xED\xA0\x80", "bytes ED A0 80 are not UTF-8", "ab"},
      {"UTF-8", "ab\xE2\x82", "bytes E2 82 are not UTF-8", "ab"},
      {"UTF-16LE", std::string_view("a\0\0\xDC", 4), "bytes 00 DC are not UTF-16LE", "a"},
  };
  for (const auto& c : cases) {
    Result<std::unique_ptr<TextDecoder>> decoder = TextDecoder::Open(c.encoding);
    ASSERT_TRUE(decoder.ok());
    std::string out;
    Status s = decoder.value()->Decode(bytes(c.input), true, out);
    ASSERT_FALSE(s.ok()) << c.input;
    EXPECT_EQ(s.message(), c.message);
    EXPECT_EQ(out, c.before);
  }
}

TEST(TextDecoder, RefusesAnUnknownEncoding) {
  for (std::string_view name : {std::string_view(""), std::string_view("no-such-encoding"), std::string_view("UTF\0-8", 6)}) {
    Result<std::unique_ptr<TextDecoder>> decoder = TextDecoder::Open(name);
    ASSERT_FALSE(decoder.ok()) << name;
    EXPECT_EQ(decoder.message().rfind("unknown encoding \"", 0), 0u);
  }
}

TEST(EncodingDetector, TellsTheEncodingFromTheBytes) {
  // The marks are separate literals because a hex escape would take in a following a or b as
  // another digit.
  const struct {
    std::string_view input;
    std::string_view encoding;
    std::string_view reason;
  } cases[] = {
      {"\xEF\xBB\xBF" "a,b", "UTF-8", "byte order mark"},
      {"\xFF\xFE" "a\0", "UTF-16LE", "byte order mark"},
      {"\xFE\xFF" "\0a", "UTF-16BE", "byte order mark"},
      {"\xFF\xFE", "UTF-16LE", "byte order mark"},
      {"a,caf\xC3\xA9", "UTF-8", "every byte is UTF-8"},
      {"a,caf\xE9", "Windows-1252", "not UTF-8"},
      {"a,caf\xC3", "Windows-1252", "not UTF-8"},
      {"", "UTF-8", "every byte is UTF-8"},
      {"ab", "UTF-8", "every byte is UTF-8"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{100}}) {
      EncodingDetector detector;
      // Feeding goes on after a decision, which Feed must ignore.
      for (size_t at = 0; at < c.input.size(); at += piece) detector.Feed(bytes(c.input.substr(at, piece)));
      detector.Finish();
      EXPECT_EQ(detector.Encoding(), c.encoding) << c.input << " in pieces of " << piece;
      EXPECT_EQ(detector.Reason(), c.reason) << c.input << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace orvane
