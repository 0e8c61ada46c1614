/*
 * Checks, writes and reads the "label: value" lines of bag-info.txt. Writing gathers given and
 * generated fields into one list and folds each long line before a space; reading appends an
 * indented line to the field above it, indentation included. The two therefore undo each other for
 * fields that pass CheckBagField and whose values have no blanks at either end. Neither of them
 * calls CheckBagField, so a caller runs it before writing.
 */
#include "output/bag_info.h"

#include <algorithm>

#include "base/version.h"
#include "base/wire_text.h"

namespace orvane {
namespace {

// Counted in bytes without the line break, so text outside ASCII folds sooner than its visible
// width suggests.
constexpr size_t kLineLength = 79;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

Status fieldError(std::string_view label, std::string_view rule) {
  std::string message = "bag-info field \"";
  message += label;
  message += "\" ";
  message += rule;
  return Status::Error(std::move(message));
}

// `first` is where the value begins: the space after the label's colon is
// the separator, never a place to fold.
void appendFolded(std::string& out, std::string_view line, size_t first) {
  // A space at index 79 is still a good cut, as it leaves exactly 79 bytes before it.
  while (line.size() > kLineLength) {
    // The last space that keeps this line within the length, else the first
    // one after it: a word longer than a line cannot be split.
    size_t cut = line.rfind(' ', kLineLength);
    // A cut at or before `first` would split the label from its value or, on a continuation, fall
    // on the indenting space at index 0. That would write an empty line and never shorten the
    // rest, so the loop would not end.
    if (cut == std::string_view::npos || cut <= first) cut = line.find(' ', std::max(kLineLength, first + 1));
    // With nowhere to fold, the rest goes out whole: "Long: " and 120 unbroken letters stay one
    // line of 126 bytes.
    if (cut == std::string_view::npos) break;
    first = 0;
    out += line.substr(0, cut);
    out += '\n';
    line.remove_prefix(cut);  // the space indents the continuation
  }
  out += line;
  out += '\n';
}

// Labels are compared byte for byte, so a given "bagging-date" does not stand in for Bagging-Date.
bool hasLabel(const std::vector<BagField>& fields, std::string_view label) {
  for (const BagField& field : fields) {
    if (field.first == label) return true;
  }
  return false;
}

}  // namespace

Status CheckBagField(std::string_view label, std::string_view value) {
  if (label.empty()) return Status::Error("a bag-info field has an empty label");
  if (!isUtf8(label)) return fieldError(toWire(label), "has a label that is not UTF-8");
  if (label.find_first_of(":\r\n") != std::string_view::npos) {
    return fieldError(label, "has a label holding \":\" or a line break");
  }
  // Reading strips blanks before the colon and takes a leading one as a continuation, so such a
  // label would not come back.
  if (isBlank(label.front()) || isBlank(label.back())) {
    return fieldError(label, "has a label beginning or ending with whitespace");
  }
  if (!isUtf8(value)) return fieldError(label, "has a value that is not UTF-8");
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return fieldError(label, "has a value holding a line break");
  }
  return Status();
}

std::string BagSoftwareAgent() { return "Orvane " + std::string(kOrvaneVersion); }

std::string BagInfoText(const std::vector<BagField>& fields, std::string_view date,
                        int64_t octets, int64_t count) {
  std::vector<BagField> all = fields;
  if (!hasLabel(fields, kBaggingDate)) all.emplace_back(kBaggingDate, date);
  // Added whatever was given, unlike its neighbours, so a caller keeps Payload-Oxum out of
  // `fields`.
  all.emplace_back(kPayloadOxum, std::to_string(octets) + "." + std::to_string(count));
  if (!hasLabel(fields, kBagSoftwareAgent)) all.emplace_back(kBagSoftwareAgent, BagSoftwareAgent());
  std::string text;
  for (const BagField& field : all) {
    appendFolded(text, field.first + ": " + field.second, field.first.size() + 1);
  }
  return text;
}

Result<std::vector<BagField>> ParseBagInfo(std::string_view text) {
  std::vector<BagField> fields;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      // CRLF is one line break.
      text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    // Skipped lines are already counted, so line numbers in messages still match the text.
    if (line.empty()) continue;
    if (isBlank(line.front())) {
      if (fields.empty()) {
        return Status::Error("line " + std::to_string(line_number) +
                             " continues a field, but no field precedes it");
      }
      fields.back().second += line;
      continue;
    }
    // The first colon divides the line, so a value may hold more of them.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return Status::Error("line " + std::to_string(line_number) + " is not \"label: value\"");
    }
    std::string_view label = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!label.empty() && isBlank(label.back())) label.remove_suffix(1);
    while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
    fields.emplace_back(std::string(label), std::string(value));
  }
  // Blanks at the end go only once all lines are joined; trimmed earlier, a space standing before
  // a fold would be lost from the value.
  for (BagField& field : fields) {
    while (!field.second.empty() && isBlank(field.second.back())) field.second.pop_back();
  }
  return fields;
}

}  // namespace orvane
