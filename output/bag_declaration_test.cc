/*
 * Feeds literal byte strings to ReadBagDeclaration and checks both halves of its result: the
 * values it could read and the list of problems. The accepted texts vary in line endings and
 * version. The faulty ones pin the wording, number and order of the messages, because ElementsAre
 * matches a whole list in sequence.
 */
#include "output/bag_declaration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(BagDeclaration, ReadsTheTwoLines) {
  // The two lines may end differently and the last may have no ending at all; these texts must
  // read alike.
  for (const char* text : {"BagIt-Version: 0.97\nTag-File-Character-Encoding: ISO-8859-1\n",
                           "BagIt-Version: 0.97\r\nTag-File-Character-Encoding: ISO-8859-1",
                           "BagIt-Version: 0.97\nTag-File-Character-Encoding: ISO-8859-1\r\n"}) {
    const BagDeclaration declaration = ReadBagDeclaration(text);
    EXPECT_THAT(declaration.problems, IsEmpty()) << text;
    EXPECT_EQ(declaration.version, "0.97");
    EXPECT_EQ(declaration.encoding, "ISO-8859-1");
    EXPECT_EQ(declaration.major, 0);
    EXPECT_EQ(declaration.minor, 97);
    EXPECT_TRUE(declaration.Older());
    EXPECT_FALSE(declaration.Newer());
  }
  // Newer() needs a minor above 0 when the major is 1, so 1.1 passes and 1.0 does not.
  EXPECT_TRUE(ReadBagDeclaration("BagIt-Version: 1.1\nTag-File-Character-Encoding: UTF-8\n").Newer());
  EXPECT_FALSE(ReadBagDeclaration("BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n").Newer());
}

TEST(BagDeclaration, SaysEveryFaultAtOnce) {
  // The literal is split after the byte-order mark because a \x escape takes in every hex digit
  // that follows, and the B of BagIt would be one.
  const BagDeclaration declaration =
      ReadBagDeclaration("\xEF\xBB\xBF" "BagIt-Version\t:1.x\rTag-File-Character-Encoding:  UTF-8\n\n");
  EXPECT_THAT(declaration.problems,
              ElementsAre("bad declaration: it begins with a byte-order mark, which RFC 8493 forbids in bagit.txt",
                          "bad declaration: line 1 has whitespace before its colon",
                          "bad declaration: line 1 must have exactly one space after its colon, then the value",
                          "bad declaration: line 2 must have exactly one space after its colon, then the value",
                          "bad declaration: its lines must end with LF or CRLF, not CR alone",
                          "bad declaration: it must be the two lines BagIt-Version and "
                          "Tag-File-Character-Encoding",
                          "bad declaration: BagIt-Version \"1.x\" is not M.N"));
  EXPECT_EQ(declaration.major, -1);
  EXPECT_THAT(ReadBagDeclaration("").problems,
              ElementsAre("bad declaration: it must be the two lines BagIt-Version and "
                          "Tag-File-Character-Encoding",
                          "bad declaration: BagIt-Version \"\" is not M.N"));
  // Swapped lines give one problem, not two: the version is still found and well formed.
  EXPECT_THAT(ReadBagDeclaration("Tag-File-Character-Encoding: UTF-8\nBagIt-Version: 1.0\n").problems,
              ElementsAre("bad declaration: it must be the two lines BagIt-Version and "
                          "Tag-File-Character-Encoding"));
  // Digits around a dot are not enough: a major of seven digits is refused too.
  EXPECT_THAT(ReadBagDeclaration("BagIt-Version: 9999999.0\nTag-File-Character-Encoding: UTF-8\n").problems,
              ElementsAre("bad declaration: BagIt-Version \"9999999.0\" is not M.N"));
}

}  // namespace
}  // namespace orvane
