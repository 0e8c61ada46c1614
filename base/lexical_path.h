// Paths as text, cleaned the way a path library does it, without touching disk.
#ifndef ORVANE_BASE_LEXICAL_PATH_H_
#define ORVANE_BASE_LEXICAL_PATH_H_

#include <string>
#include <string_view>

namespace orvane {

// The shortest equivalent path: separators collapsed, "." elements dropped,
// ".." removed with the element before it (kept where nothing precedes it in a
// relative path; dropped at the root), no trailing separator except for the
// root. The empty path cleans to ".".
std::string cleanPath(std::string_view path);

}  // namespace orvane

#endif  // ORVANE_BASE_LEXICAL_PATH_H_
