// Tag files as text: the encoding bagit.txt declares for the others, and
// their lines.
#ifndef ORVANE_OUTPUT_TAG_TEXT_H_
#define ORVANE_OUTPUT_TAG_TEXT_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace orvane {

// Whether tag files declared `encoding` are read as their bytes: UTF-8 under
// any of its names ("UTF-8", "utf8").
bool IsUtf8Encoding(std::string_view encoding);

// Whether `encoding` names an encoding that TagFileText reads.
bool KnownTagEncoding(std::string_view encoding);

// A tag file's bytes as UTF-8. Declared UTF-8, they are kept as they are
// (names on disk need not be UTF-8, and a manifest lists them as they are),
// less a leading byte-order mark. Any other encoding ICU knows is converted
// (ISO-8859-1, UTF-16 after its byte-order mark, windows-1252, ...), a
// leading byte-order mark dropped. Fails with "not <encoding> text" at the
// first byte that is not, and "encoding <encoding> is not known here".
Result<std::string> TagFileText(std::string_view bytes, std::string_view encoding);

// The lines of a text, each ended by CR, LF or CRLF, or by the end of the
// text; the line ends are not part of the lines.
class TagLines {
 public:
  explicit TagLines(std::string_view text) : rest_(text) {}

  // The next line, false after the last. A text ending with a line end has
  // no empty line after it.
  bool Next(std::string_view* line);
  // The number of the line Next gave, from 1.
  int number() const { return number_; }
  // Whether that line ended with CR alone.
  bool ended_by_cr() const { return ended_by_cr_; }

 private:
  std::string_view rest_;
  int number_ = 0;
  bool ended_by_cr_ = false;
};

}  // namespace orvane

#endif  // ORVANE_OUTPUT_TAG_TEXT_H_
