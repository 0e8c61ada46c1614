/*
 * Checks the charts by parsing their SVG with pugixml and reading back titles, labels, widths and
 * shapes, so that broken markup fails as well as a wrong value. The parsed() helper loads a chart
 * into a document owned by the test. WithOther is checked directly on item lists.
 */
#include "jobs/svg_chart.h"

#include <pugixml.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

// The returned node points into `doc`, which must outlive it; loading another chart into the same
// document discards the earlier tree and its nodes.
pugi::xml_node parsed(pugi::xml_document& doc, const std::string& svg) {
  const pugi::xml_parse_result result = doc.load_string(svg.c_str());
  EXPECT_TRUE(result) << result.description() << ": " << svg;
  return doc.child("svg");
}

TEST(SvgChart, BarsAreWellFormedSvgWithABarPerItem) {
  // The items cover characters that need escaping, a second value to compare proportions with, and
  // a 64-character label with a two-byte character near its end and a value of 0.
  const std::vector<ChartItem> items = {
      {"fmt/18 Acrobat PDF 1.4 & <friends>", 30}, {"x-fmt/111", 10}, {std::string(60, 'e') + "\xC3\xA9" + "end", 0}};
  pugi::xml_document doc;
  const pugi::xml_node svg = parsed(doc, BarChart("chart-formats", "Formats", items));
  EXPECT_STREQ(svg.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
  EXPECT_STREQ(svg.attribute("id").value(), "chart-formats");
  EXPECT_STREQ(svg.child_value("title"), "Formats");
  std::vector<std::string> labels, tooltips;
  std::vector<double> widths;
  for (pugi::xml_node bar : svg.children("g")) {
    tooltips.push_back(bar.child_value("title"));
    labels.push_back(bar.child("text").text().get());
    widths.push_back(bar.child("rect").attribute("width").as_double());
  }
  EXPECT_THAT(tooltips, ::testing::ElementsAre("fmt/18 Acrobat PDF 1.4 & <friends>: 30", "x-fmt/111: 10",
                                               std::string(60, 'e') + "\xC3\xA9" + "end: 0"));
  EXPECT_EQ(labels[0], "fmt/18 Acrobat PDF 1.4 & <friends>");
  // 19 characters, the ellipsis, then the last 20: 16 + 1 + 3.
  EXPECT_EQ(labels[2], std::string(19, 'e') + "\xE2\x80\xA6" + std::string(16, 'e') + "\xC3\xA9" + "end")
      << "shortened in the middle, whole characters kept";
  ASSERT_EQ(widths.size(), 3u);
  // 30 becomes 360.00 and 10 becomes 120.00, so rounding to two decimals does not disturb the
  // ratio.
  EXPECT_DOUBLE_EQ(widths[0], 3 * widths[1]) << "bars in proportion";
  EXPECT_GE(widths[2], 1.0) << "a zero still shows";
}

TEST(SvgChart, APieHasASectorAndALegendEntryPerItem) {
  pugi::xml_document doc;
  const pugi::xml_node svg =
      parsed(doc, PieChart("chart-multiple", "Multiple", {{"fmt/1+fmt/2", 3}, {"fmt/3+fmt/4", 1}}));
  int sectors = 0;
  for (pugi::xml_node sector : svg.children("g")) {
    EXPECT_TRUE(sector.child("path")) << "a sector of a pie of several";
    ++sectors;
  }
  EXPECT_EQ(sectors, 2);
  std::vector<std::string> legend;
  for (pugi::xml_node text : svg.children("text")) legend.push_back(text.text().get());
  EXPECT_THAT(legend, ::testing::ElementsAre("fmt/1+fmt/2: 3 (75.00%)", "fmt/3+fmt/4: 1 (25.00%)"));
  // A share of 1 takes the circle branch, not a path.
  EXPECT_TRUE(parsed(doc, PieChart("p", "One", {{"all", 5}})).child("g").child("circle"));
}

TEST(SvgChart, NoDataIsSaid) {
  pugi::xml_document doc;
  EXPECT_STREQ(parsed(doc, BarChart("b", "Empty", {})).child_value("text"), "no data");
  EXPECT_STREQ(parsed(doc, PieChart("p", "Zero", {{"a", 0}})).child_value("text"), "no data");
}

TEST(SvgChart, TheRestGoesIntoOther) {
  const std::vector<ChartItem> items = {{"a", 5}, {"b", 4}, {"c", 3}, {"d", 2}};
  const std::vector<ChartItem> kept = WithOther(items, 2, "other");
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[2].label, "other");
  EXPECT_EQ(kept[2].value, 5);
  EXPECT_EQ(WithOther(items, 3, "other").size(), 4u) << "one item is not summed into another";
}

}  // namespace
}  // namespace orvane
