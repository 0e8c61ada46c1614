/*
 * Covers the rules for a field, the text written for a bag and the reading of that text. The
 * folding test joins the last two: it writes long values with BagInfoText, checks the line
 * lengths, then expects ParseBagInfo to return the same values. The other tests compare against
 * exact texts and messages, so a change of wording in bag_info.cc shows up here.
 */
#include "output/bag_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(CheckBagField, RefusesWhatCouldNotBeReadBack) {
  struct Case {
    std::string label, value, message;
  };
  // An empty message stands for an accepted field, so one comparison of message() covers both
  // outcomes.
  const Case cases[] = {
      {"Contact-Name", "A. Archivist", ""},
      {"Label with inner space", "v", ""},
      {"", "v", "a bag-info field has an empty label"},
      {" Lead", "v", "bag-info field \" Lead\" has a label beginning or ending with whitespace"},
      {"Trail\t", "v", "bag-info field \"Trail\t\" has a label beginning or ending with whitespace"},
      {"Two\nLines", "v", "bag-info field \"Two\nLines\" has a label holding \":\" or a line break"},
      {"A:B", "v", "bag-info field \"A:B\" has a label holding \":\" or a line break"},
      {"Note", "one\rtwo", "bag-info field \"Note\" has a value holding a line break"},
      {"Note", "one\ntwo", "bag-info field \"Note\" has a value holding a line break"},
      {"Note", "caf\xE9", "bag-info field \"Note\" has a value that is not UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckBagField(c.label, c.value).message(), c.message) << c.label;
  }
}

TEST(BagInfoText, AddsDateOxumAndAgentAfterTheGivenFields) {
  // The agent line spells out the version, so this text has to change along with kOrvaneVersion.
  EXPECT_EQ(BagInfoText({{"Source-Organization", "Org"}, {"Contact-Name", "Ann"}}, "2024-05-01",
                        1234, 3),
            "Source-Organization: Org\nContact-Name: Ann\nBagging-Date: 2024-05-01\n"
            "Payload-Oxum: 1234.3\nBag-Software-Agent: Orvane 0.1.0\n");
  // A date or agent given by the user is kept, not doubled.
  EXPECT_EQ(BagInfoText({{"Bagging-Date", "2001-01-01"}}, "2024-05-01", 0, 0),
            "Bagging-Date: 2001-01-01\nPayload-Oxum: 0.0\nBag-Software-Agent: Orvane 0.1.0\n");
}

TEST(BagInfoText, FoldsLongLinesAndReadsBackTheSameValue) {
  const std::string words =
      "A description long enough that its line must be folded, more than once in fact, so that "
      "no line of the file is longer than seventy-nine characters, as RFC 8493 recommends.";
  // Without a space there is nowhere to fold, so this line stays over the limit and the length
  // check below lets it through.
  const std::string unbroken(120, 'x');
  const std::string text = BagInfoText({{"External-Description", words}, {"Long", unbroken}}, "d", 0, 0);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (line.find(unbroken) == std::string::npos) {
      EXPECT_LE(line.size(), 79u) << line;
    }
    start = end + 1;
  }
  // Five fields make five lines, so more than six line breaks proves at least two folds.
  EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 6);
  const Result<std::vector<BagField>> read = ParseBagInfo(text);
  ASSERT_TRUE(read.ok()) << read.message();
  // Equality also shows that no space was lost or doubled where the lines were joined.
  EXPECT_EQ(read.value()[0], BagField("External-Description", words));
  EXPECT_EQ(read.value()[1], BagField("Long", unbroken));
}

TEST(ParseBagInfo, ReadsOtherToolsLineEndingsAndRefusesStrayLines) {
  // The tab after the colon is dropped like a space, while the two spaces indenting the
  // continuation stay in the value.
  const Result<std::vector<BagField>> crlf = ParseBagInfo("A: 1\r\nB:\t2\r\n  more\r\n");
  ASSERT_TRUE(crlf.ok());
  EXPECT_THAT(crlf.value(), ElementsAre(Pair("A", "1"), Pair("B", "2  more")));
  EXPECT_EQ(ParseBagInfo(" orphan\n").message(),
            "line 1 continues a field, but no field precedes it");
  // One bad line fails the whole text, even after a good field.
  EXPECT_EQ(ParseBagInfo("A: 1\nno colon\n").message(), "line 2 is not \"label: value\"");
}

}  // namespace
}  // namespace orvane
