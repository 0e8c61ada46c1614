// Paths as manifests and fetch.txt write them (RFC 8493 2.1.3, 2.2.3), and
// as other tools also write them.
#ifndef ORVANE_OUTPUT_BAG_PATHS_H_
#define ORVANE_OUTPUT_BAG_PATHS_H_

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// RFC 8493 percent-encodes only "%", CR and LF in these paths: "%25", "%0D"
// and "%0A" (either case) are decoded, everything else is kept.
std::string PercentDecoded(std::string_view path);

// Whether `path` names something inside the bag as it stands: relative, of
// non-empty elements none of which is "." or "..".
bool PlainBagPath(std::string_view path);

// `path` without its "." elements (a "./" prefix among them), when that
// leaves a plain bag path; none for a path that is absolute, empty, holds an
// empty or ".." element, or is all "." elements.
std::optional<std::string> WithoutDotElements(std::string_view path);

// One line of fetch.txt: "URL LENGTH PATH", separated by whitespace.
struct FetchLine {
  std::string_view url;     // "scheme:rest" (RFC 3986), holding no whitespace
  std::string_view length;  // decimal digits, or "-" for unknown
  std::string_view path;    // the rest of the line, as written
};

// The parts of a fetch.txt line; none when it is not that form.
std::optional<FetchLine> ParseFetchLine(std::string_view line);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAG_PATHS_H_
