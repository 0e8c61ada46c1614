/*
 * Turns the raw bytes of a tag file into UTF-8 and cuts text into lines. UTF-8 under any alias
 * bypasses ICU, so malformed bytes survive; another known encoding goes through two ICU converters
 * with UTF-16 between them, and malformed input fails. TagLines holds only a view, so the text
 * behind it must outlive it and the lines it gives.
 */
#include "output/tag_text.h"

#include <unicode/ucnv.h>

#include <memory>

namespace orvane {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU reads a name up to its first NUL, and parses options after a comma
// ("name,version=1"): a declared encoding is only ever a plain name.
Converter OpenConverter(std::string_view encoding) {
  // The explicit length 2 keeps the NUL in the searched set; a plain C string would end before it.
  if (encoding.empty() || encoding.size() > 64 ||
      encoding.find_first_of(std::string_view(",\0", 2)) != std::string_view::npos) {
    return nullptr;
  }
  UErrorCode error = U_ZERO_ERROR;
  Converter converter(ucnv_open(std::string(encoding).c_str(), &error));
  if (U_FAILURE(error)) return nullptr;
  return converter;
}

}  // namespace

bool IsUtf8Encoding(std::string_view encoding) {
  // c_str() is read up to its first NUL, so "UTF-8" followed by NUL and "x" would otherwise
  // compare equal to UTF-8.
  if (encoding.size() > 64 || encoding.find('\0') != std::string_view::npos) return false;
  return ucnv_compareNames(std::string(encoding).c_str(), "UTF-8") == 0;
}

bool KnownTagEncoding(std::string_view encoding) {
  return IsUtf8Encoding(encoding) || OpenConverter(encoding) != nullptr;
}

Result<std::string> TagFileText(std::string_view bytes, std::string_view encoding) {
  if (IsUtf8Encoding(encoding)) {
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    return std::string(bytes);
  }
  Converter from = OpenConverter(encoding);
  if (from == nullptr) return Status::Error("encoding " + std::string(encoding) + " is not known here");
  UErrorCode error = U_ZERO_ERROR;
  // A byte that does not belong to the encoding ends the reading, rather
  // than standing for a replacement character no file is named with.
  ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  Converter to(ucnv_open("UTF-8", &error));
  if (U_FAILURE(error)) return Status::Error("encoding UTF-8 is not known here");
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  char block[1 << 16];
  UChar pivot[1 << 10];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  const char* source = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  bool first = true;
  for (;;) {
    char* target = block;
    // ICU calls return at once when handed a failing code, so the overflow of the last pass must
    // be cleared.
    error = U_ZERO_ERROR;
    // The source and pivot pointers carry over between passes, so a full block resumes where it
    // stopped. Only the first pass resets the converters. Flushing is always on because the whole
    // input is present, which makes a character cut short at the end an error.
    ucnv_convertEx(to.get(), from.get(), &target, block + sizeof block, &source, end, pivot,
                   &pivot_source, &pivot_target, pivot + std::size(pivot), first, true, &error);
    first = false;
    text.append(block, static_cast<size_t>(target - block));
    if (error == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(error)) return Status::Error("not " + std::string(encoding) + " text");
    break;
  }
  // UTF-16LE, for one, passes its mark on as a character, which arrives here as EF BB BF.
  if (std::string_view(text).starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  return text;
}

bool TagLines::Next(std::string_view* line) {
  if (rest_.empty()) return false;
  ++number_;
  const size_t end = rest_.find_first_of("\r\n");
  *line = rest_.substr(0, end);
  ended_by_cr_ = false;
  if (end == std::string_view::npos) {
    rest_ = {};
  } else if (rest_.substr(end, 2) == "\r\n") {
    // Both bytes go together; taken singly, "a\r\nb" would yield an empty line between "a" and
    // "b".
    rest_.remove_prefix(end + 2);
  } else {
    ended_by_cr_ = rest_[end] == '\r';
    rest_.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace orvane
