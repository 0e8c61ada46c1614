/*
 * Turns lists of labelled counts into SVG text, built front to back in one string. Both charts
 * begin with open(), which leaves the svg element unclosed, append their shapes and finish with
 * the closing tag; input with nothing to draw goes to noData() instead, which returns a finished
 * element. Labels are shortened before XmlText escapes them, so a cut never lands inside escaped
 * text. WithOther can run beforehand to limit the number of rows.
 */
#include "jobs/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "base/text_formats.h"

namespace orvane {
namespace {

constexpr const char* kPalette[] = {"#3b6ea5", "#e08a2c", "#4a9a5b", "#c0504d", "#8064a2",
                                    "#4bacc6", "#9b7b3d", "#d36fa8", "#7f7f7f", "#a5b534"};
constexpr size_t kLongestLabel = 40;

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The label within kLongestLabel characters, the middle given up for "…".
std::string shortened(std::string_view label) {
  std::vector<size_t> starts;  // byte offsets of the characters
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the others counts
  // characters, and a cut at a recorded offset keeps characters whole.
  for (size_t i = 0; i < label.size(); ++i) {
    if ((static_cast<unsigned char>(label[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.size() <= kLongestLabel) return std::string(label);
  // Head, ellipsis and tail add up to 40: 39 / 2 gives 19 in front, which leaves 20 behind. A
  // label of 64 characters keeps its characters 0 to 18 and 44 to 63.
  const size_t head = (kLongestLabel - 1) / 2;
  const size_t tail = kLongestLabel - 1 - head;
  return std::string(label.substr(0, starts[head])) + "\xE2\x80\xA6" +
         std::string(label.substr(starts[starts.size() - tail]));
}

std::string open(std::string_view id, std::string_view title, double width, double height) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"" + XmlText(id) + "\" role=\"img\" width=\"" +
         number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
         number(height) + "\" font-family=\"sans-serif\" font-size=\"12\"><title>" + XmlText(title) + "</title>";
}

std::string noData(std::string_view id, std::string_view title) {
  return open(id, title, 300, 30) + "<text x=\"4\" y=\"20\" fill=\"#555\">no data</text></svg>";
}

}  // namespace

std::vector<ChartItem> WithOther(std::vector<ChartItem> items, size_t keep, std::string_view other) {
  // Folding a single surplus item would shorten nothing, so with keep 3 four items come back
  // unchanged, while keep 2 turns 5, 4, 3, 2 into 5, 4 and 5. The order given decides what is
  // kept; nothing is sorted here.
  if (items.size() <= keep + 1) return items;
  ChartItem rest{std::string(other), 0};
  for (size_t i = keep; i < items.size(); ++i) rest.value += items[i].value;
  items.resize(keep);
  items.push_back(std::move(rest));
  return items;
}

std::string BarChart(std::string_view id, std::string_view title, const std::vector<ChartItem>& items) {
  if (items.empty()) return noData(id, title);
  constexpr double kLabels = 280, kBars = 360, kValues = 90, kRow = 22, kBar = 16, kTop = 6;
  // Starting at 1 keeps the division below defined when every value is 0.
  int64_t most = 1;
  for (const ChartItem& item : items) most = std::max(most, item.value);
  const double height = kTop * 2 + kRow * static_cast<double>(items.size());
  std::string svg = open(id, title, kLabels + kBars + kValues, height);
  for (size_t i = 0; i < items.size(); ++i) {
    const ChartItem& item = items[i];
    const double y = kTop + kRow * static_cast<double>(i);
    // The largest value fills 360 units and the rest scale to it, so 10 beside 30 gets 120; the
    // minimum of 1 leaves a visible sliver for 0.
    const double width = std::max(1.0, kBars * static_cast<double>(item.value) / static_cast<double>(most));
    svg += "<g class=\"bar\"><title>" + XmlText(item.label) + ": " + std::to_string(item.value) + "</title>";
    svg += "<text x=\"" + number(kLabels - 6) + "\" y=\"" + number(y + kBar - 3) + "\" text-anchor=\"end\">" +
           XmlText(shortened(item.label)) + "</text>";
    svg += "<rect x=\"" + number(kLabels) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
           "\" height=\"" + number(kBar) + "\" fill=\"" + kPalette[0] + "\"/>";
    svg += "<text x=\"" + number(kLabels + width + 6) + "\" y=\"" + number(y + kBar - 3) + "\">" +
           std::to_string(item.value) + "</text></g>";
  }
  return svg + "</svg>";
}

std::string PieChart(std::string_view id, std::string_view title, const std::vector<ChartItem>& items) {
  int64_t total = 0;
  for (const ChartItem& item : items) total += item.value;
  if (items.empty() || total <= 0) return noData(id, title);
  constexpr double kRadius = 90, kCentre = 100, kLegend = 220, kRow = 20;
  const double height = std::max(2 * kCentre, 10 + kRow * static_cast<double>(items.size()));
  std::string svg = open(id, title, kLegend + 420, height);
  // SVG's y axis points down, so a growing angle turns clockwise.
  double angle = -std::numbers::pi / 2;  // from twelve o'clock, clockwise
  for (size_t i = 0; i < items.size(); ++i) {
    const ChartItem& item = items[i];
    const double share = static_cast<double>(item.value) / static_cast<double>(total);
    const char* colour = kPalette[i % std::size(kPalette)];
    svg += "<g class=\"sector\"><title>" + XmlText(item.label) + ": " + std::to_string(item.value) + "</title>";
    // An arc whose start and end coincide draws nothing in SVG, so a full share needs a circle.
    if (share >= 1.0) {
      svg += "<circle cx=\"" + number(kCentre) + "\" cy=\"" + number(kCentre) + "\" r=\"" + number(kRadius) +
             "\" fill=\"" + colour + "\"/>";
    } else if (share > 0) {
      // A sector starts where the one before ended. For values 3 and 1 the first runs from -π/2 to
      // π, more than half a turn, so its large-arc flag is 1; the second completes the circle with
      // flag 0.
      const double end = angle + share * 2 * std::numbers::pi;
      svg += "<path d=\"M " + number(kCentre) + " " + number(kCentre) + " L " +
             number(kCentre + kRadius * std::cos(angle)) + " " + number(kCentre + kRadius * std::sin(angle)) +
             " A " + number(kRadius) + " " + number(kRadius) + " 0 " + (share > 0.5 ? "1" : "0") + " 1 " +
             number(kCentre + kRadius * std::cos(end)) + " " + number(kCentre + kRadius * std::sin(end)) +
             " Z\" fill=\"" + colour + "\" stroke=\"#fff\"/>";
      angle = end;
    }
    svg += "</g>";
    const double y = 10 + kRow * static_cast<double>(i);
    svg += "<rect x=\"" + number(kLegend) + "\" y=\"" + number(y) + "\" width=\"12\" height=\"12\" fill=\"" +
           colour + "\"/><text x=\"" + number(kLegend + 18) + "\" y=\"" + number(y + 11) + "\">" +
           XmlText(shortened(item.label)) + ": " + std::to_string(item.value) + " (" +
           number(100 * share) + "%)</text>";
  }
  return svg + "</svg>";
}

}  // namespace orvane
