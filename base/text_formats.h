// Texts written into the formats other programs read back: a field of an
// RFC 4180 line, a JSON string, XML character data. Each takes any text and
// gives one that its format's readers take back to the same characters.
#ifndef ORVANE_BASE_TEXT_FORMATS_H_
#define ORVANE_BASE_TEXT_FORMATS_H_

#include <string>
#include <string_view>

namespace orvane {

// A field of an RFC 4180 line: quoted when it holds a comma, a quote, CR or
// LF (always when `always`), quotes doubled.
std::string CsvField(std::string_view text, bool always = false);

// A JSON string literal of UTF-8 text.
std::string JsonString(std::string_view text);

// The same, appended to `out`: a writer of a million rows builds no string
// per cell.
void AppendCsvField(std::string& out, std::string_view text, bool always = false);
void AppendJsonString(std::string& out, std::string_view text);

// UTF-8 text as XML character data or an attribute value: "&", "<", ">",
// '"' and "'" as references, and each control character XML 1.0 cannot hold
// (all below U+0020 but tab, LF and CR) as U+FFFD.
std::string XmlText(std::string_view text);

}  // namespace orvane

#endif  // ORVANE_BASE_TEXT_FORMATS_H_
