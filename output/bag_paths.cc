/*
 * Takes apart the paths and fetch lines of a bag as text alone, without touching the file system.
 * PlainBagPath judges a path and WithoutDotElements rewrites one, both through forEachElement,
 * which hands over empty elements too, so doubled and trailing slashes are noticed. ParseFetchLine
 * leaves its path percent-encoded; PercentDecoded is a separate step for the caller.
 */
#include "output/bag_paths.h"

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Calls `element` with each "/"-separated element of `path`, in order.
template <typename Visit>
void forEachElement(std::string_view path, Visit element) {
  size_t start = 0;
  // `<=` lets a trailing slash yield a last empty element: "a/" visits "a", then "".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    element(path.substr(start, end - start));
    start = end + 1;
  }
}

// The next whitespace-separated token of `line`, taken off its front.
std::string_view token(std::string_view& line) {
  // Without a blank, find_first_of returns npos, the largest size_t, and min turns it into the
  // whole line.
  const size_t end = std::min(line.size(), line.find_first_of(" \t"));
  const std::string_view taken = line.substr(0, end);
  line.remove_prefix(end);
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  return taken;
}

}  // namespace

std::string PercentDecoded(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Both digits must be there: the percent sign of "a%0" is kept as it stands.
    if (path[i] == '%' && i + 2 < path.size()) {
      const char a = path[i + 1];
      const char b = lower(path[i + 2]);
      // Only %25, %0A and %0D are decoded, the letters in either case; "%20" stays as written.
      const char decoded = a == '2' && b == '5'   ? '%'
                           : a == '0' && b == 'a' ? '\n'
                           : a == '0' && b == 'd' ? '\r'
                                                  : 0;
      if (decoded != 0) {
        out += decoded;
        // Stepping past the digits keeps a decoded percent sign from being read again: "%250A"
        // gives "%0A", not a line break.
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

bool PlainBagPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  bool plain = true;
  forEachElement(path, [&](std::string_view element) {
    plain = plain && !element.empty() && element != "." && element != "..";
  });
  return plain;
}

std::optional<std::string> WithoutDotElements(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::string kept;
  bool usable = true;
  forEachElement(path, [&](std::string_view element) {
    if (element == ".") return;
    if (element.empty() || element == "..") usable = false;
    if (!kept.empty()) kept += '/';
    kept += element;
  });
  // "./data/./a.txt" gives "data/a.txt", while "." alone leaves nothing and is refused.
  if (!usable || kept.empty()) return std::nullopt;
  return kept;
}

std::optional<FetchLine> ParseFetchLine(std::string_view line) {
  FetchLine fetch;
  fetch.url = token(line);
  fetch.length = token(line);
  // What remains is all path, so it may hold spaces.
  fetch.path = line;
  const std::string_view url = fetch.url;
  const size_t colon = url.find(':');
  // An empty url has no colon and stops at the first test, so url[0] is read only when it exists.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == url.size() || !isAlpha(url[0]) ||
      !std::all_of(url.begin(), url.begin() + colon, [](char c) {
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  // The digits are not converted, so a caller that needs a number has to handle overflow.
  if (fetch.length != "-" &&
      (fetch.length.empty() || !std::all_of(fetch.length.begin(), fetch.length.end(), isDigit))) {
    return std::nullopt;
  }
  if (fetch.path.empty()) return std::nullopt;
  return fetch;
}

}  // namespace orvane
