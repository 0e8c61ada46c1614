/*
 * Checks the CSV reader by feeding it the same texts cut into pieces of different sizes and
 * comparing rows, positions, the separator told and error messages. The read helper drives Feed
 * and then Finish and flattens each row to a string, so that one comparison covers text and
 * positions together. The last two tests call the reader directly, to reach the size limit and to
 * fail from within the callback.
 */
#include "jobs/csv_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using ::testing::ElementsAre;

// Each row as "line:cell|cell|...", each cell followed by "@line.column".
struct Read {
  // The first failure of Feed or Finish; rows delivered before it stay in the list.
  Status status;
  std::vector<std::string> rows;
  char separator = 0;
};

Read read(std::string_view text, size_t piece, char separator = 0) {
  Read out;
  CsvReader reader(separator);
  const CsvReader::RowFn row = [&](const CsvRow& r) {
    std::string line = std::to_string(r.line) + ":";
    for (size_t i = 0; i < r.cells.size(); ++i) {
      if (i > 0) line += "|";
      line += r.cells[i].text + "@" + std::to_string(r.cells[i].at.line) + "." + std::to_string(r.cells[i].at.column);
    }
    // The row is turned into a string within the call, because the reader clears it afterwards.
    out.rows.push_back(line);
    return Status();
  };
  // substr clips the last piece to what is left. A failure ends the loop, and Finish is then not
  // called.
  for (size_t at = 0; at < text.size() && out.status.ok(); at += piece) out.status = reader.Feed(text.substr(at, piece), row);
  if (out.status.ok()) out.status = reader.Finish(row);
  out.separator = reader.separator();
  return out;
}

TEST(CsvReader, ReadsRowsWhateverThePieces) {
  const struct {
    std::string_view name;
    std::string_view text;
    char separator;
    std::vector<std::string> rows;
  } cases[] = {
      {"comma, LF", "a,b\nc,d\n", ',', {"1:a@1.1|b@1.3", "2:c@2.1|d@2.3"}},
      {"semicolon, CRLF, no last break", "a;b\r\nc;d", ';', {"1:a@1.1|b@1.3", "2:c@2.1|d@2.3"}},
      {"tab", "a\tb,c\tx\nd\te", '\t', {"1:a@1.1|b,c@1.3|x@1.7", "2:d@2.1|e@2.3"}},
      {"a tie goes to the comma", "a\tb,c\n", ',', {"1:a\tb@1.1|c@1.5"}},
      {"CR alone ends a row", "a,b\rc,d\r", ',', {"1:a@1.1|b@1.3", "2:c@2.1|d@2.3"}},
      {"quoted separators, quotes and line breaks", "f,v\nx,\"1,2 \"\"q\"\"\r\nnext\"\ny,z\n", ',',
       {"1:f@1.1|v@1.3", "2:x@2.1|1,2 \"q\"\r\nnext@2.3", "4:y@4.1|z@4.3"}},
      {"empty cells and blank lines", "a,,\n\n,b\n\r\n", ',', {"1:a@1.1|@1.3|@1.4", "3:@3.1|b@3.2"}},
      {"byte order mark", "\xEF\xBB\xBF" "a,b\n", ',', {"1:a@1.1|b@1.3"}},
      {"columns count characters", "\xC3\xA9\xC3\xA9,b\n", ',', {"1:\xC3\xA9\xC3\xA9@1.1|b@1.4"}},
      {"a quote within an unquoted cell is text", "a\"b,c\n", ',', {"1:a\"b@1.1|c@1.5"}},
      {"more semicolons than commas", "a,b;c;d\n", ';', {"1:a,b@1.1|c@1.5|d@1.7"}},
      {"separators inside quotes do not count", "\"a;b;c\",d\n", ',', {"1:a;b;c@1.1|d@1.9"}},
      {"no separator at all", "file\nx\n", ',', {"1:file@1.1", "2:x@2.1"}},
      {"nothing", "", ',', {}},
  };
  for (const auto& c : cases) {
    // Pieces of one byte split the byte order mark, CRLF pairs, doubled quotes and two-byte
    // characters; 4096 is longer than any text here and passes it whole.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{4096}}) {
      const Read r = read(c.text, piece);
      ASSERT_TRUE(r.status.ok()) << c.name << ": " << r.status.message();
      EXPECT_EQ(r.rows, c.rows) << c.name << " in pieces of " << piece;
      EXPECT_EQ(r.separator, c.separator) << c.name;
    }
  }
}

// The position is that of the opening quote when one is never closed, and of the offending
// character otherwise: in "c"x the x is the fourth character, so column 4. The NUL case gives its
// length, 6, because a view made from the bare literal would end before the NUL.
TEST(CsvReader, RefusesMalformedTextAtItsLineAndColumn) {
  const struct {
    std::string_view name;
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"unclosed quote", "a,b\nc,\"d\ne\n", "line 2, column 3: a quote opened here is never closed"},
      {"text after a closing quote", "a,b\n\"c\"x,d\n",
       "line 2, column 4: text after a closing quote (a quote inside a quoted cell is written twice)"},
      {"NUL", std::string_view("a,b\nc\0", 6),
       "line 2, column 2: a NUL character, which no CSV text holds: is the file in another encoding "
       "(UTF-16 without a byte order mark)? Choose its encoding"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{4096}}) {
      const Read r = read(c.text, piece);
      ASSERT_FALSE(r.status.ok()) << c.name;
      EXPECT_EQ(r.status.message(), c.message) << c.name;
    }
  }
}

TEST(CsvReader, RefusesARowBeyondTheLimit) {
  // With the separator given, no text is held back to tell it, and the blocks go straight to the
  // state machine.
  CsvReader reader(',');
  const CsvReader::RowFn row = [](const CsvRow&) { return Status(); };
  ASSERT_TRUE(reader.Feed("a,b\nx,\"", row).ok());
  const std::string block(1 << 20, 'y');
  Status s;
  // Four bytes are already counted when the blocks begin: the first row's line break, x, the comma
  // and the quote. The 16th block of 1 MiB therefore crosses the limit, and 20 merely bounds the
  // loop.
  for (int i = 0; i < 20 && s.ok(); ++i) s = reader.Feed(block, row);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "line 2, column 3: a quote opened here is not closed within 16 MiB");
}

TEST(CsvReader, AFailureOfTheRowStopsTheReading) {
  CsvReader reader;
  int rows = 0;
  const CsvReader::RowFn row = [&](const CsvRow&) {
    ++rows;
    return rows == 2 ? Status::Error("enough") : Status();
  };
  // The three rows come in one piece, so a count of two shows that the failure stops the reading
  // in the middle of it, before "c".
  const Status s = reader.Feed("a\nb\nc\n", row);
  EXPECT_EQ(s.message(), "enough");
  EXPECT_EQ(rows, 2);
}

}  // namespace
}  // namespace orvane
