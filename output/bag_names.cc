/*
 * Recognizes the files desktop systems leave behind and turns names into forms that can be
 * compared for equality. ASCII names take a short path without ICU; others are checked as UTF-8,
 * converted to UTF-16, composed, case folded if asked, and converted back. Text that is not UTF-8
 * or is too long for ICU comes back unchanged, so callers have no failure to handle.
 */
#include "output/bag_names.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/wire_text.h"

namespace orvane {
namespace {

bool isAscii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
  // cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// The NFC form of UTF-8 `text`, as UTF-16; the text unchanged when ICU has
// no normalization data.
icu::UnicodeString nfc(std::string_view text) {
  // The cast to int32_t relies on both callers having checked the size against INT32_MAX.
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode error = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be deleted.
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(error);
  if (U_FAILURE(error)) return unicode;
  icu::UnicodeString normalized = normalizer->normalize(unicode, error);
  return U_FAILURE(error) ? unicode : normalized;
}

std::string utf8(const icu::UnicodeString& unicode) {
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

bool IsSystemFileName(std::string_view name) {
  // A bare "._" has nothing after the prefix and does not count.
  return name == ".DS_Store" || (name.starts_with("._") && name.size() > 2) ||
         equalsIgnoringAsciiCase(name, "Thumbs.db") || equalsIgnoringAsciiCase(name, "desktop.ini");
}

std::string NfcName(std::string_view text) {
  // Most names are ASCII, which every normalization leaves as it is.
  if (isAscii(text) || !isUtf8(text) || text.size() > INT32_MAX) return std::string(text);
  return utf8(nfc(text));
}

std::string FoldedName(std::string_view text) {
  // For ASCII, full folding does no more than lowercase A to Z: "Readme.TXT" gives "readme.txt".
  if (isAscii(text)) {
    std::string folded(text);
    for (char& c : folded) c = asciiLower(c);
    return folded;
  }
  if (!isUtf8(text) || text.size() > INT32_MAX) return std::string(text);
  icu::UnicodeString unicode = nfc(text);
  unicode.foldCase(U_FOLD_CASE_DEFAULT);
  // Folding can undo the composition ("ǰ" folds to j and a combining caron).
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(error);
  // If ICU fails here, the folded text is returned without the second composition.
  if (U_SUCCESS(error)) {
    icu::UnicodeString normalized = normalizer->normalize(unicode, error);
    if (U_SUCCESS(error)) unicode = normalized;
  }
  return utf8(unicode);
}

}  // namespace orvane
