// What makes a payload name risky to receive: names an operating system
// makes for itself, and names that another file system would take for the
// same name (differing only in case, or only in Unicode normalization).
#ifndef ORVANE_OUTPUT_BAG_NAMES_H_
#define ORVANE_OUTPUT_BAG_NAMES_H_

#include <string>
#include <string_view>

namespace orvane {

// Whether `name` (one element of a path) is a file a desktop system leaves in
// folders of its own accord: .DS_Store and AppleDouble "._" files (macOS),
// Thumbs.db and desktop.ini (Windows, which matches names in any case).
bool IsSystemFileName(std::string_view name);

// `text` in Unicode normalization form C (composed), as macOS file systems
// would not keep it but Linux and Windows ones do; the bytes as they are
// when they are not UTF-8.
std::string NfcName(std::string_view text);

// The name a case-insensitive file system (Windows, macOS) takes for the
// same as `text`: its NFC form, case folded by Unicode's full folding; the
// bytes as they are when they are not UTF-8.
std::string FoldedName(std::string_view text);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAG_NAMES_H_
