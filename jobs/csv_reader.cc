/*
 * Turns CSV text arriving in arbitrary pieces into rows handed to a callback. Feed first holds
 * text in pending_ until a byte order mark is ruled out and the separator is known, then passes it
 * to Consume, a state machine working one character at a time. Its state lives in members, so a
 * piece may end anywhere, even inside a quoted cell or between CR and LF. Finish must follow the
 * last Feed, since a last row without a line break is delivered there. After a failure the rest of
 * that piece is unread, so feeding must stop.
 */
#include "jobs/csv_reader.h"

#include <algorithm>
#include <array>

namespace orvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first row's text is held back to tell the separator from it; a row
// longer than this without its end is told from what there is.
constexpr size_t kMaxHeldBack = size_t{1} << 20;

// Where the first row ends outside quotes in text; npos when it does not
// end within it.
size_t firstRowEnd(std::string_view text) {
  // A doubled quote flips this twice and leaves it as it was, so pairs need no case of their own.
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string PositionText(const CsvPosition& at) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

void CsvReader::ChooseSeparator(std::string_view first_row) {
  constexpr std::array<char, 3> kCandidates = {',', ';', '\t'};
  // Counted outside quotes only: "a;b;c",d holds two quoted semicolons and one comma outside, so
  // the comma is chosen.
  std::array<size_t, 3> counts{};
  bool quoted = false;
  for (char c : first_row) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (size_t k = 0; k < kCandidates.size(); ++k) counts[k] += c == kCandidates[k];
  }
  // max_element takes the first of equals: a comma wins a tie.
  const size_t best = static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  separator_ = counts[best] == 0 ? ',' : kCandidates[best];
}

Status CsvReader::Feed(std::string_view text, const RowFn& row) {
  if (!started_) {
    // The mark may arrive a byte at a time.
    pending_.append(text);
    // Waits only while the text so far is a proper beginning of the mark. A first byte of "a" ends
    // the wait at once.
    if (pending_.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(pending_)) return Status();
    started_ = true;
    if (pending_.starts_with(kByteOrderMark)) pending_.erase(0, kByteOrderMark.size());
    // The piece now sits in pending_; emptying the view keeps it from being appended or consumed a
    // second time below.
    text = {};
  }
  if (separator_ == 0) {
    pending_.append(text);
    const size_t end = firstRowEnd(pending_);
    if (end == std::string_view::npos && pending_.size() < kMaxHeldBack) return Status();
    // With no row end found, end is npos and substr yields the whole held text.
    ChooseSeparator(std::string_view(pending_).substr(0, end));
    text = {};
  }
  if (!pending_.empty()) {
    // Moved to a local and cleared before parsing, so the held text is not replayed by the next
    // Feed, even when Consume fails.
    const std::string held = std::move(pending_);
    pending_.clear();
    if (Status s = Consume(held, row); !s.ok()) return s;
  }
  return Consume(text, row);
}

Status CsvReader::Finish(const RowFn& row) {
  // A text shorter than the mark may still be waiting here; it is now ordinary text.
  started_ = true;
  if (separator_ == 0) ChooseSeparator(std::string_view(pending_).substr(0, firstRowEnd(pending_)));
  if (!pending_.empty()) {
    const std::string held = std::move(pending_);
    pending_.clear();
    if (Status s = Consume(held, row); !s.ok()) return s;
  }
  // kQuoteSeen is not refused: a quote as the very last character closes its cell.
  if (state_ == State::kQuoted) {
    return Status::Error(PositionText(cell_.at) + ": a quote opened here is never closed");
  }
  if (!row_started_) return Status();
  EndCell();
  return EndRow(row);
}

// Leaves cell_ empty for its next use. The position set here is replaced once the next cell's
// first character is read.
void CsvReader::EndCell() {
  row_.cells.push_back(std::move(cell_));
  cell_.text.clear();
  cell_.at = at_;
  state_ = State::kCellStart;
}

Status CsvReader::EndRow(const RowFn& row) {
  // The callback sees the reader's own row, which is cleared right after, so it must copy what it
  // wants to keep. The row is cleared on failure too.
  Status s = row(row_);
  row_.cells.clear();
  row_started_ = false;
  row_bytes_ = 0;
  return s;
}

Status CsvReader::Grown() {
  // Inside quotes the likely cause is a missing closing quote, so the message points at the
  // opening one rather than at the row.
  if (state_ == State::kQuoted || state_ == State::kQuoteSeen) {
    return Status::Error(PositionText(cell_.at) + ": a quote opened here is not closed within " +
                         std::to_string(kMaxRowBytes >> 20) + " MiB");
  }
  return Status::Error("line " + std::to_string(row_.line) + ": a row longer than " +
                       std::to_string(kMaxRowBytes >> 20) + " MiB");
}

Status CsvReader::Consume(std::string_view text, const RowFn& row) {
  for (const char c : text) {
    const bool line_break = c == '\n' || c == '\r';
    if (after_cr_) {
      after_cr_ = false;
      // The LF of a CRLF: the line was counted at its CR.
      if (c == '\n') {
        // Inside quotes the LF is still content, so a CRLF in a cell stays two characters while
        // counting as one line.
        if (state_ == State::kQuoted) cell_.text += c;
        continue;
      }
    }
    if (c == '\0') {
      return Status::Error(PositionText(at_) +
                           ": a NUL character, which no CSV text holds: is the file in another "
                           "encoding (UTF-16 without a byte order mark)? Choose its encoding");
    }
    // A line break does not start a row, which is why blank lines yield none.
    if (!row_started_ && !line_break) {
      row_started_ = true;
      row_.line = at_.line;
      cell_.at = at_;
    }
    switch (state_) {
      case State::kCellStart:
        cell_.at = at_;
        if (c == '"') {
          state_ = State::kQuoted;
        } else if (c == separator_) {
          EndCell();
        } else if (line_break) {
          // The row has begun, so the break closes an empty last cell: "a," followed by LF gives
          // two cells.
          if (row_started_) {
            EndCell();
            if (Status s = EndRow(row); !s.ok()) return s;
          }
        } else {
          cell_.text += c;
          state_ = State::kUnquoted;
        }
        break;
      case State::kUnquoted:
        if (c == separator_) {
          EndCell();
        } else if (line_break) {
          EndCell();
          if (Status s = EndRow(row); !s.ok()) return s;
        } else {
          cell_.text += c;
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          // The quote either closes the cell or is the first of a pair, and the next character
          // tells. It may come with a later piece, hence a state instead of a look ahead.
          state_ = State::kQuoteSeen;
        } else {
          cell_.text += c;
        }
        break;
      case State::kQuoteSeen:
        if (c == '"') {
          cell_.text += c;
          state_ = State::kQuoted;
        } else if (c == separator_) {
          EndCell();
        } else if (line_break) {
          EndCell();
          if (Status s = EndRow(row); !s.ok()) return s;
        } else {
          return Status::Error(PositionText(at_) +
                               ": text after a closing quote (a quote inside a quoted cell is "
                               "written twice)");
        }
        break;
    }
    // Counts bytes, quotes and separators included, not the characters that columns count.
    if (++row_bytes_ > kMaxRowBytes) return Grown();
    if (line_break) {
      ++at_.line;
      at_.column = 1;
      after_cr_ = c == '\r';
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++at_.column;
    }
  }
  return Status();
}

}  // namespace orvane
