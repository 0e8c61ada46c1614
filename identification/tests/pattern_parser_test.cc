#include "identification/builder/pattern_parser.h"

#include <gtest/gtest.h>

namespace orvane::identification {
namespace {

TEST(ParseExpression, SplitsAtGapsAndGroups) {
  std::vector<ByteClass> classes;
  ClassTable table(&classes);
  std::vector<Segment> segs;
  ASSERT_TRUE(ParseExpression("01 02 {4-8} 'ab' (03|04 05) * [30:39] ??", table, &segs).ok());
  ASSERT_EQ(segs.size(), 4u);
  EXPECT_EQ(segs[0].alternatives[0].bytes, std::string("\x01\x02", 2));
  EXPECT_EQ(segs[1].gap_min, 4u);
  EXPECT_EQ(segs[1].gap_max, 8u);
  EXPECT_EQ(segs[1].alternatives[0].bytes, "ab");
  ASSERT_EQ(segs[2].alternatives.size(), 2u);
  EXPECT_EQ(segs[2].gap_max, 0u);
  EXPECT_EQ(segs[2].alternatives[1].bytes, "\x04\x05");
  EXPECT_EQ(segs[3].gap_max, kUnbounded);
  ASSERT_EQ(segs[3].alternatives[0].classes.size(), 2u);
  EXPECT_EQ(classes.size(), 2u);  // [30:39] and ??
}

TEST(ParseExpression, SetsRangesAndMasks) {
  std::vector<ByteClass> classes;
  ClassTable table(&classes);
  std::vector<Segment> segs;
  ASSERT_TRUE(ParseExpression("['A'-'C' 'xy' 30] [!&01] [&88]", table, &segs).ok());
  ASSERT_EQ(classes.size(), 3u);
  for (int b = 0; b < 256; ++b) {
    const bool set = (b >= 'A' && b <= 'C') || b == 'x' || b == 'y' || b == 0x30;
    EXPECT_EQ(ClassHas(classes[0], static_cast<uint8_t>(b)), set) << b;
    EXPECT_EQ(ClassHas(classes[1], static_cast<uint8_t>(b)), (b & 1) == 0) << b;
    EXPECT_EQ(ClassHas(classes[2], static_cast<uint8_t>(b)), (b & 0x88) == 0x88) << b;
  }
}

TEST(ParseFragment, InvertedMultiByteIsOneNegatedAlternative) {
  std::vector<ByteClass> classes;
  ClassTable table(&classes);
  std::vector<Alternative> alts;
  ASSERT_TRUE(ParseFragment("[!4001C800]", table, &alts).ok());
  ASSERT_EQ(alts.size(), 1u);
  EXPECT_TRUE(alts[0].negated);
  EXPECT_EQ(alts[0].bytes, std::string("\x40\x01\xC8\x00", 4));
}

TEST(ParseFragment, ExpandsGroups) {
  std::vector<ByteClass> classes;
  ClassTable table(&classes);
  std::vector<Alternative> alts;
  ASSERT_TRUE(ParseFragment("01 (02|03 04) 05", table, &alts).ok());
  ASSERT_EQ(alts.size(), 2u);
  EXPECT_EQ(alts[0].bytes, "\x01\x02\x05");
  EXPECT_EQ(alts[1].bytes, "\x01\x03\x04\x05");
}

TEST(ParseExpression, RefusesMalformedText) {
  std::vector<ByteClass> classes;
  ClassTable table(&classes);
  std::vector<Segment> segs;
  for (const char* bad : {"0", "GG", "[30:", "(01|", "{5", "{9-2}", "'open", "01 ) 02", "()", "", "?"}) {
    EXPECT_FALSE(ParseExpression(bad, table, &segs).ok()) << bad;
  }
}

}  // namespace
}  // namespace orvane::identification
