/*
 * Checks the CSV, JSON and XML writers on fixed inputs against the exact text expected, including
 * inputs that must come out unchanged.
 */
#include "base/text_formats.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TextFormats, CsvFieldQuotesOnlyWhatNeedsIt) {
  const struct {
    std::string_view text;
    bool always;
    std::string_view field;
  } cases[] = {
      {"plain", false, "plain"},         {"plain", true, "\"plain\""},
      {"a,b", false, "\"a,b\""},         {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {"two\nlines", false, "\"two\nlines\""}, {"cr\r", false, "\"cr\r\""},
      {"", false, ""},                   {"semi;colon\ttab", false, "semi;colon\ttab"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text, c.always), c.field) << c.text;
}

TEST(TextFormats, JsonStringEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString(std::string_view("\n\x01\0", 3)), "\"\\u000a\\u0001\\u0000\"");
  EXPECT_EQ(JsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

TEST(TextFormats, XmlTextEscapesMarkupAndReplacesWhatXmlCannotHold) {
  EXPECT_EQ(XmlText("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(XmlText("tab\tline\nbell\x07"), "tab\tline\nbell\xEF\xBF\xBD");
  EXPECT_EQ(XmlText(std::string_view("nul\0", 4)), "nul\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvane
