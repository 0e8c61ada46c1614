#include "identification/matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

using testing::BinaryXml;
using testing::BuildSet;

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool Matches(const std::string& sequences, const std::string& data, std::vector<Span>* spans = nullptr) {
  const SignatureSet set = BuildSet(BinaryXml(
      "<InternalSignature ID=\"1\">" + sequences + "</InternalSignature>",
      "<FileFormat ID=\"1\" PUID=\"fmt/1\" Name=\"One\"><InternalSignatureID>1</InternalSignatureID>"
      "</FileFormat>"));
  const FileView view = WholeView(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Budget budget(1 << 20);
  return MatchSignature(set, set.signatures.at(0), view, budget, spans);
}

std::string Bof(const std::string& sub) {
  return "<ByteSequence Reference=\"BOFoffset\">" + sub + "</ByteSequence>";
}
std::string Eof(const std::string& sub) {
  return "<ByteSequence Reference=\"EOFoffset\">" + sub + "</ByteSequence>";
}
std::string Var(const std::string& sub) { return "<ByteSequence>" + sub + "</ByteSequence>"; }
std::string Sub(int position, const std::string& seq, const std::string& offsets,
                const std::string& fragments = "") {
  return "<SubSequence Position=\"" + std::to_string(position) + "\" " + offsets + "><Sequence>" +
         seq + "</Sequence>" + fragments + "</SubSequence>";
}
const std::string kAt0 = "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"";

TEST(MatchSignature, FollowsDroidSemantics) {
  const std::string pdf = "%PDF-1.4 body %%EOF";
  struct Row {
    std::string what, seq, data;
    bool match;
  } rows[] = {
      {"BOF at 0", Bof(Sub(1, Hex("%PDF"), kAt0)), pdf, true},
      {"BOF not at 1", Bof(Sub(1, Hex("PDF"), kAt0)), pdf, false},
      {"BOF within offsets", Bof(Sub(1, Hex("PDF"), "SubSeqMinOffset=\"1\" SubSeqMaxOffset=\"3\"")), pdf, true},
      {"BOF before min offset", Bof(Sub(1, Hex("%PDF"), "SubSeqMinOffset=\"1\" SubSeqMaxOffset=\"3\"")), pdf, false},
      {"EOF at end", Eof(Sub(1, Hex("%%EOF"), kAt0)), pdf, true},
      {"EOF within offsets", Eof(Sub(1, Hex("%%EOF"), "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"4\"")), pdf + "\r\n", true},
      {"EOF too far", Eof(Sub(1, Hex("%%EOF"), "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"1\"")), pdf + "\r\n\r\n", false},
      {"variable anywhere", Var(Sub(1, Hex("body"), "SubSeqMinOffset=\"0\"")), pdf, true},
      {"variable absent", Var(Sub(1, Hex("head"), "SubSeqMinOffset=\"0\"")), pdf, false},
      {"subsequences in order",
       Bof(Sub(1, Hex("%PDF"), kAt0) + Sub(2, Hex("%%EOF"), "SubSeqMinOffset=\"0\"")), pdf, true},
      {"subsequence out of order",
       Bof(Sub(1, Hex("%PDF"), kAt0) + Sub(2, Hex("%PDF"), "SubSeqMinOffset=\"0\"")), pdf, false},
      {"second subsequence min offset",
       Bof(Sub(1, Hex("%PDF"), kAt0) + Sub(2, Hex("body"), "SubSeqMinOffset=\"6\"")), pdf, false},
      {"right fragment at its offset",
       Bof(Sub(1, Hex("%PDF"), kAt0,
               "<RightFragment MinOffset=\"1\" MaxOffset=\"1\" Position=\"1\">" + Hex("1.4") + "</RightFragment>")),
       pdf, true},
      {"right fragment alternatives",
       Bof(Sub(1, Hex("%PDF"), kAt0,
               "<RightFragment MinOffset=\"1\" MaxOffset=\"1\" Position=\"1\">" + Hex("1.3") +
                   "</RightFragment><RightFragment MinOffset=\"1\" MaxOffset=\"1\" Position=\"1\">" +
                   Hex("1.4") + "</RightFragment>")),
       pdf, true},
      {"right fragment gap range",
       Bof(Sub(1, Hex("%PDF"), kAt0,
               "<RightFragment MinOffset=\"2\" MaxOffset=\"9\" Position=\"1\">" + Hex("body") + "</RightFragment>")),
       pdf, true},
      {"right fragment beyond its gap",
       Bof(Sub(1, Hex("%PDF"), kAt0,
               "<RightFragment MinOffset=\"0\" MaxOffset=\"3\" Position=\"1\">" + Hex("body") + "</RightFragment>")),
       pdf, false},
      {"left fragment counts toward the offset",
       Bof(Sub(1, Hex("PDF"), kAt0,
               "<LeftFragment MinOffset=\"0\" MaxOffset=\"0\" Position=\"1\">25</LeftFragment>")),
       pdf, true},
      {"left fragment gap",
       Bof(Sub(1, Hex("1.4"), kAt0,
               "<LeftFragment MinOffset=\"1\" MaxOffset=\"5\" Position=\"1\">" + Hex("%PDF") + "</LeftFragment>")),
       pdf, true},
      {"byte range", Bof(Sub(1, Hex("%PDF-1."), kAt0,
                             "<RightFragment MinOffset=\"0\" MaxOffset=\"0\" Position=\"1\">[30:37]</RightFragment>")),
       pdf, true},
      {"byte range misses", Bof(Sub(1, Hex("%PDF-1."), kAt0,
                                    "<RightFragment MinOffset=\"0\" MaxOffset=\"0\" Position=\"1\">[30:33]</RightFragment>")),
       pdf, false},
      {"inverted range", Bof(Sub(1, Hex("%PDF-1."), kAt0,
                                 "<RightFragment MinOffset=\"0\" MaxOffset=\"0\" Position=\"1\">[!30:33]</RightFragment>")),
       pdf, true},
      {"inverted sequence", Bof(Sub(1, Hex("%PDF"), kAt0,
                                    "<RightFragment MinOffset=\"0\" MaxOffset=\"0\" Position=\"1\">[!2D312E35]</RightFragment>")),
       pdf, true},
      {"inverted sequence that is there", Bof(Sub(1, Hex("%PDF"), kAt0,
                                                  "<RightFragment MinOffset=\"0\" MaxOffset=\"0\" Position=\"1\">[!2D312E34]</RightFragment>")),
       pdf, false},
      {"bitmask", Bof(Sub(1, Hex("%PDF-"), kAt0,
                          "<RightFragment MinOffset=\"0\" MaxOffset=\"0\" Position=\"1\">[&amp;31]</RightFragment>")),
       pdf, true},
      {"every sequence must match",
       Bof(Sub(1, Hex("%PDF"), kAt0)) + Eof(Sub(1, Hex("%%EOX"), kAt0)), pdf, false},
      {"empty file", Bof(Sub(1, Hex("%PDF"), kAt0)), "", false},
      {"container syntax: strings, gaps, alternatives and sets",
       Bof(Sub(1, "'%PDF-' ['0'-'9'] '.' (33|34) {1-3} 'bo' ?? 'y' * '%%' [45 46] 'OF'", kAt0)), pdf, true},
      {"container syntax: alternative missing",
       Bof(Sub(1, "'%PDF-1.' (35|36)", kAt0)), pdf, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Matches(r.seq, r.data), r.match);
  }
}

TEST(MatchSignature, ReportsTheSpanOfEachSequence) {
  std::vector<Span> spans;
  ASSERT_TRUE(Matches(Bof(Sub(1, Hex("%PDF"), kAt0)) + Eof(Sub(1, Hex("%%EOF"), kAt0)),
                      "%PDF-1.4 body %%EOF", &spans));
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].begin, 0u);
  EXPECT_EQ(spans[0].end, 4u);
  EXPECT_EQ(spans[1].begin, 14u);
  EXPECT_EQ(spans[1].end, 19u);
}

TEST(MatchSignature, BacktracksOverEarlierPlacements) {
  // The first "AB" is followed by the wrong byte; only the second works.
  EXPECT_TRUE(Matches(Var(Sub(1, Hex("AB"), "SubSeqMinOffset=\"0\"",
                              "<RightFragment MinOffset=\"0\" MaxOffset=\"0\" Position=\"1\">43</RightFragment>")),
                      "xxABxxABCxx"));
}

TEST(MatchSignature, GapsSpanTheUnreadMiddleOfALargeFile) {
  const SignatureSet set = BuildSet(BinaryXml(
      "<InternalSignature ID=\"1\">" +
          Bof(Sub(1, Hex("HEAD"), kAt0,
                  "<RightFragment MinOffset=\"0\" MaxOffset=\"999999\" Position=\"1\">" + Hex("TAIL") +
                      "</RightFragment>")) +
          "</InternalSignature>",
      "<FileFormat ID=\"1\" PUID=\"fmt/1\" Name=\"One\"><InternalSignatureID>1</InternalSignatureID></FileFormat>"));
  std::string head = "HEAD" + std::string(60, 'x');
  std::string tail = std::string(60, 'y') + "TAIL";
  FileView view;
  view.size = 100000;
  view.head = Window{reinterpret_cast<const uint8_t*>(head.data()), 0, head.size()};
  view.tail = Window{reinterpret_cast<const uint8_t*>(tail.data()), view.size - tail.size(), view.size};
  Budget budget(1 << 20);
  EXPECT_TRUE(MatchSignature(set, set.signatures[0], view, budget, nullptr));
}

TEST(MatchSignature, AHopelessPatternStopsAtItsBudget) {
  // Wide gaps over a uniform file multiply into billions of placements.
  const std::string seq = Var(Sub(1, "'a' {0-5000} 'a' {0-5000} 'a' {0-5000} 'b'", "SubSeqMinOffset=\"0\""));
  const SignatureSet set = BuildSet(BinaryXml(
      "<InternalSignature ID=\"1\">" + seq + "</InternalSignature>",
      "<FileFormat ID=\"1\" PUID=\"fmt/1\" Name=\"One\"><InternalSignatureID>1</InternalSignatureID></FileFormat>"));
  const std::string data(20000, 'a');
  const FileView view = WholeView(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Budget budget(1 << 20);
  EXPECT_FALSE(MatchSignature(set, set.signatures[0], view, budget, nullptr));
  EXPECT_TRUE(budget.exhausted());
}

}  // namespace
}  // namespace orvane::identification
