// Reading CSV text (RFC 4180) as it arrives, row by row, so that a file of
// any length is read in bounded memory: comma, semicolon or tab as the
// separator (told from the first row when not given), cells in double
// quotes holding separators, doubled quotes and line breaks, and rows ended
// by CRLF, LF or CR.
//
// Malformed text is refused at its line and column (from 1; columns count
// characters, and a line break inside a quoted cell starts a new line): a
// quote never closed, text after a closing quote, a NUL character, a row
// longer than kMaxRowBytes.
#ifndef ORVANE_JOBS_CSV_READER_H_
#define ORVANE_JOBS_CSV_READER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace orvane {

struct CsvPosition {
  int64_t line = 1;
  int64_t column = 1;
};

// "line 3, column 17"
std::string PositionText(const CsvPosition& at);

struct CsvCell {
  std::string text;
  CsvPosition at;  // where the cell starts (its opening quote, if quoted)
};

struct CsvRow {
  std::vector<CsvCell> cells;  // at least one
  int64_t line = 1;            // the line the row starts on
};

class CsvReader {
 public:
  // The most one row may hold; a longer one is most often a quote left open.
  static constexpr size_t kMaxRowBytes = size_t{16} << 20;

  // `separator`: ',', ';' or '\t'; 0 to take the one the first row holds
  // most of outside quotes (a comma when it holds none, or on a tie).
  explicit CsvReader(char separator = 0) : separator_(separator) {}

  // Called with each row in order; a failure it returns stops the reading
  // and is answered by Feed or Finish. Blank lines make no row.
  using RowFn = std::function<Status(const CsvRow&)>;

  // Reads `text`, the next part of the UTF-8 text. A byte order mark at the
  // very start is not part of the first cell. Failures read "line L, column
  // C: ...".
  Status Feed(std::string_view text, const RowFn& row);
  // Ends the text: the last row, or the refusal of a quote left open.
  Status Finish(const RowFn& row);

  // The separator in use; 0 while it is still to be told.
  char separator() const { return separator_; }
  // Where the next character would stand.
  CsvPosition position() const { return at_; }

 private:
  enum class State { kCellStart, kUnquoted, kQuoted, kQuoteSeen };

  Status Consume(std::string_view text, const RowFn& row);
  void ChooseSeparator(std::string_view first_row);
  void EndCell();
  Status EndRow(const RowFn& row);
  Status Grown();

  char separator_;
  bool started_ = false;  // a byte order mark can no longer come
  std::string pending_;   // the text held back while the separator is told
  State state_ = State::kCellStart;
  CsvPosition at_;
  bool after_cr_ = false;
  bool row_started_ = false;
  CsvRow row_;
  CsvCell cell_;
  size_t row_bytes_ = 0;
};

}  // namespace orvane

#endif  // ORVANE_JOBS_CSV_READER_H_
