// Charts drawn as SVG, to stand inside an XHTML page that must carry them
// itself: a report read years later, offline, by any browser or XML tool.
#ifndef ORVANE_JOBS_SVG_CHART_H_
#define ORVANE_JOBS_SVG_CHART_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct ChartItem {
  std::string label;  // UTF-8
  int64_t value = 0;  // not negative
};

// Horizontal bars, one per item in order, each named by its label (shortened
// in the middle beyond 40 characters, whole in the bar's tooltip) and its
// value. An <svg> element of the SVG namespace with `id`, its <title>
// `title`, well-formed XML. No items: a chart that says "no data".
std::string BarChart(std::string_view id, std::string_view title, const std::vector<ChartItem>& items);

// A pie of the items, a sector each in order, with a legend of labels,
// values and shares beside it; the same form as BarChart.
std::string PieChart(std::string_view id, std::string_view title, const std::vector<ChartItem>& items);

// The items past the first `keep` summed into one more item, `other`, so
// that a chart stays readable; the items as they are when they are few.
std::vector<ChartItem> WithOther(std::vector<ChartItem> items, size_t keep, std::string_view other);

}  // namespace orvane

#endif  // ORVANE_JOBS_SVG_CHART_H_
