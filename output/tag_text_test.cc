/*
 * Checks the decoding and line splitting of tag files, then the neighbouring helpers for bag
 * paths, fetch lines and file names. The cases are mostly literal inputs with exact results, and
 * loops name the failing input in their message. Byte strings holding NULs are built with an
 * explicit length, since a plain literal would stop at the first one.
 */
#include "output/tag_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/bag_names.h"
#include "output/bag_paths.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

// Collects the lines and checks along the way that numbering starts at 1 and rises by one, empty
// lines included.
std::vector<std::string> linesOf(std::string_view text, std::vector<bool>* by_cr = nullptr) {
  TagLines lines(text);
  std::vector<std::string> out;
  std::string_view line;
  while (lines.Next(&line)) {
    EXPECT_EQ(lines.number(), static_cast<int>(out.size()) + 1);
    out.emplace_back(line);
    if (by_cr != nullptr) by_cr->push_back(lines.ended_by_cr());
  }
  return out;
}

TEST(TagLines, EndWithCrLfOrCrlf) {
  std::vector<bool> by_cr;
  EXPECT_THAT(linesOf("a\nb\r\nc\rd", &by_cr), ElementsAre("a", "b", "c", "d"));
  // CRLF after "b" does not count as CR alone, and "d" ends with the text, so only "c" gives true.
  EXPECT_THAT(by_cr, ElementsAre(false, false, true, false));
  EXPECT_THAT(linesOf("a\n\nb\n"), ElementsAre("a", "", "b"));
  EXPECT_THAT(linesOf("\r\n"), ElementsAre(""));
  EXPECT_TRUE(linesOf("").empty());
}

TEST(TagFileText, ReadsTheDeclaredEncoding) {
  // The literal is split because a hex escape takes in every hex digit after it, and "caf"
  // consists of such digits.
  EXPECT_EQ(TagFileText("\xEF\xBB\xBF" "caf\xC3\xA9", "UTF-8").value(), "caf\xC3\xA9");
  // Declared UTF-8, bytes that are not are kept: names on disk may be such.
  EXPECT_EQ(TagFileText("caf\xE9", "utf8").value(), "caf\xE9");
  EXPECT_EQ(TagFileText("caf\xE9", "ISO-8859-1").value(), "caf\xC3\xA9");
  EXPECT_EQ(TagFileText("\x80", "windows-1252").value(), "\xE2\x82\xAC");
  EXPECT_EQ(TagFileText(std::string("\xFF\xFE" "a\0\xE9\0", 6), "UTF-16").value(), "a\xC3\xA9");
  // The same text as above in the other byte order: the mark picks the order and does not reach
  // the result.
  EXPECT_EQ(TagFileText(std::string("\xFE\xFF\0a\0\xE9", 6), "UTF-16").value(), "a\xC3\xA9");
  EXPECT_EQ(TagFileText(std::string("\xFF\xFE" "a\0", 4), "UTF-16LE").value(), "a");
  // Three bytes are one whole UTF-16 unit and half of another, so the conversion fails at the end
  // of the input.
  EXPECT_EQ(TagFileText(std::string("a\0b", 3), "UTF-16LE").message(), "not UTF-16LE text");
  EXPECT_EQ(TagFileText("x", "X-NO-SUCH").message(), "encoding X-NO-SUCH is not known here");
  // ICU would read options after a comma, and a name up to a NUL.
  EXPECT_FALSE(KnownTagEncoding("UTF-16,version=1"));
  EXPECT_FALSE(KnownTagEncoding(std::string("UTF-8\0x", 7)));
  EXPECT_TRUE(KnownTagEncoding("ISO-8859-1"));
  EXPECT_TRUE(IsUtf8Encoding("utf-8"));
  EXPECT_FALSE(IsUtf8Encoding("UTF-16"));
}

TEST(BagPaths, PercentDecodingTouchesOnlyWhatRfc8493Encodes) {
  // Only %25, %0a and %0D are decoded, in either letter case. %2E stays although it is a valid
  // escape, as do the malformed %2x and the lone % at the end.
  EXPECT_EQ(PercentDecoded("a%25b%0a%0D%2E%2x%"), "a%b\n\r%2E%2x%");
}

TEST(BagPaths, DotElementsAndWaysOut) {
  EXPECT_TRUE(PlainBagPath("data/a"));
  for (const char* path : {"", "/data/a", "./data/a", "data/./a", "data//a", "data/../a", "data/"}) {
    EXPECT_FALSE(PlainBagPath(path)) << path;
  }
  // Unlike PlainBagPath, this accepts "." elements and drops them, but a path with nothing left, a
  // leading slash, ".." or an empty element still fails.
  EXPECT_EQ(WithoutDotElements("./data/./a/.").value(), "data/a");
  for (const char* path : {"", ".", "./.", "/data/a", "data/../a", "./../data", "data//a"}) {
    EXPECT_FALSE(WithoutDotElements(path)) << path;
  }
}

TEST(BagPaths, FetchLines) {
  // A space and a tab both separate fields, and the path takes the rest of the line, so its own
  // space stays. The URL keeps its %20 undecoded.
  const std::optional<FetchLine> line = ParseFetchLine("https://e.org/a%20b 12\tdata/x y.txt");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->url, "https://e.org/a%20b");
  EXPECT_EQ(line->length, "12");
  EXPECT_EQ(line->path, "data/x y.txt");
  EXPECT_TRUE(ParseFetchLine("s3://bucket/k - data/x"));
  // In turn: an empty line, no path, no length, no scheme, an empty scheme, nothing after the
  // colon, a scheme starting with a digit, and a negative length.
  for (const char* bad : {"", "https://e.org/a 12", "https://e.org/a data/x", "e.org/a 1 data/x",
                          ":x 1 data/x", "https: 1 data/x", "1http://e 1 data/x", "http://e -1 data/x"}) {
    EXPECT_FALSE(ParseFetchLine(bad)) << bad;
  }
}

TEST(BagNames, SystemFiles) {
  for (const char* name : {".DS_Store", "Thumbs.db", "thumbs.DB", "desktop.ini", "Desktop.ini", "._x"}) {
    EXPECT_TRUE(IsSystemFileName(name)) << name;
  }
  // .DS_Store matches only in its exact case, unlike the Windows names, and "._" needs at least
  // one character after it.
  for (const char* name : {".ds_store", "._", "Thumbs.db.txt", "a.DS_Store"}) {
    EXPECT_FALSE(IsSystemFileName(name)) << name;
  }
}

TEST(BagNames, NormalizationAndCaseFolding) {
  EXPECT_EQ(NfcName("cafe\xCC\x81"), "caf\xC3\xA9");
  EXPECT_EQ(NfcName("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(NfcName("caf\xE9"), "caf\xE9");  // not UTF-8: as it is
  EXPECT_EQ(FoldedName("README.TXT"), "readme.txt");
  EXPECT_EQ(FoldedName("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");        // ÉTÉ
  // Folding also composes: E plus a combining accent gives the same bytes as the single character,
  // so both spellings compare equal.
  EXPECT_EQ(FoldedName("E\xCC\x81t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");       // decomposed É
  EXPECT_EQ(FoldedName("Stra\xC3\x9F" "e"), "strasse");                   // ß folds to ss
  EXPECT_EQ(FoldedName("\xE2\x84\xAA"), "k");                              // the Kelvin sign
}

}  // namespace
}  // namespace orvane
