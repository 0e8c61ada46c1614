// Names the server and the desktop share about reports: the keys under which
// the server counts each report's values, and the query keys that select the
// records behind a value. Each is named here once.
#ifndef ORVANE_BASE_REPORT_NAMES_H_
#define ORVANE_BASE_REPORT_NAMES_H_

#include <string_view>

namespace orvane::report {

// Keys of the report counters, fed by ingest, checksum and identification.
inline constexpr std::string_view kSizesKey = "sizes";
inline constexpr std::string_view kExtensionKey = "extension";
inline constexpr std::string_view kModifiedKey = "modtime";
inline constexpr std::string_view kDuplicatesKey = "duplicates";
inline constexpr std::string_view kFormatClassKey = "class";
inline constexpr std::string_view kMimeTypeKey = "mime";
inline constexpr std::string_view kFileFormatKey = "id";
inline constexpr std::string_view kMultipleKey = "multiple";

// Query keys: "<key>=<value>" selects the records one report value counts.
inline constexpr std::string_view kSizeQuery = "Size";
inline constexpr std::string_view kSizesQuery = "Sizes";
inline constexpr std::string_view kModifiedQuery = "Modified";
inline constexpr std::string_view kExtensionQuery = "Extension";
inline constexpr std::string_view kFormatQuery = "Format";
inline constexpr std::string_view kClassQuery = "Class";
inline constexpr std::string_view kMimeQuery = "Mime";
inline constexpr std::string_view kDuplicatesQuery = "Duplicates";
inline constexpr std::string_view kMultipleIdQuery = "MultipleID";
// Records a job went on past: "Error=md5,sondrel" (those actions), "Error=*"
// or "Error=" (any).
inline constexpr std::string_view kErrorQuery = "Error";

}  // namespace orvane::report

#endif  // ORVANE_BASE_REPORT_NAMES_H_
