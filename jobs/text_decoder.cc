/*
 * Turns blocks of encoded bytes into UTF-8 and tells an encoding from the bytes alone.
 * TextDecoder::Open picks between a checker that passes valid UTF-8 through unchanged and a
 * wrapper around an ICU converter; both keep a character cut at a block's end as state, so blocks
 * must arrive in order and the final call must set `last`. EncodingDetector first collects enough
 * bytes to look for a byte order mark, then runs the same UTF-8 checker over the data and falls
 * back to Windows-1252 at its first failure.
 */
#include "jobs/text_decoder.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>

#include "base/wire_text.h"

namespace orvane {
namespace {

std::string hexBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
  return out;
}

// The length a UTF-8 sequence that starts with `lead` has; 0 for a byte no
// sequence starts with.
size_t sequenceLength(uint8_t lead) {
  // 80 to BF only continue a character, C0 and C1 could only start overlong forms, and F5 upwards
  // would pass U+10FFFF. Limits on the second byte are not looked at here.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// UTF-8 checked, not converted: the bytes pass through as they are.
class Utf8Decoder final : public TextDecoder {
 public:
  explicit Utf8Decoder(std::string name) : TextDecoder(std::move(name)) {}

  Status Decode(std::span<const uint8_t> bytes, bool last, std::string& out) override {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!carry_.empty()) {
      // Complete the character cut at the end of the last block first.
      const size_t want = sequenceLength(static_cast<uint8_t>(carry_[0]));
      // `carry_` holds a valid lead and fewer bytes than it needs, so the subtraction stays above
      // zero. With E2 carried and 82 AC arriving, both bytes are taken; a one-byte block gives one
      // and the wait goes on.
      const size_t take = std::min(want - carry_.size(), text.size());
      carry_.append(text.substr(0, take));
      text.remove_prefix(take);
      if (carry_.size() < want) {
        if (last) return NotText(carry_);
        return Status();
      }
      if (utf8LengthAt(carry_, 0) != want) return NotText(carry_);
      out += carry_;
      carry_.clear();
    }
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
      if (static_cast<uint8_t>(text[i]) < 0x80) {
        ++i;
        continue;
      }
      const size_t n = utf8LengthAt(text, i);
      if (n > 0) {
        i += n;
        continue;
      }
      const size_t want = sequenceLength(static_cast<uint8_t>(text[i]));
      // True when the block ends before the sequence could and the bytes that are there all
      // continue it. E2 82 at the end is carried over, or refused with `last`; C3 followed by ( is
      // refused at once.
      const bool cut = want > 0 && i + want > text.size() && continuesAll(text.substr(i + 1));
      // Flushed before either return, so `out` holds all the valid text up to this character.
      out.append(text.substr(start, i - start));
      if (cut && !last) {
        carry_.assign(text.substr(i));
        return Status();
      }
      // The lead byte and the continuation bytes that follow it.
      size_t bad = 1;
      while (bad < want && i + bad < text.size() && (static_cast<uint8_t>(text[i + bad]) & 0xC0) == 0x80) ++bad;
      // F0 9F 98 followed by z reports three bytes, E9 followed by z just one.
      return NotText(text.substr(i, bad));
    }
    out.append(text.substr(start));
    return Status();
  }

 private:
  static bool continuesAll(std::string_view rest) {
    return std::all_of(rest.begin(), rest.end(),
                       [](char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; });
  }

  std::string carry_;  // the start of a character cut at a block's end
};

class IcuDecoder final : public TextDecoder {
 public:
  IcuDecoder(std::string name, UConverter* converter)
      : TextDecoder(std::move(name)), converter_(converter) {}
  ~IcuDecoder() override { ucnv_close(converter_); }

  Status Decode(std::span<const uint8_t> bytes, bool last, std::string& out) override {
    const char* source = reinterpret_cast<const char*>(bytes.data());
    const char* const end = source + bytes.size();
    for (;;) {
      UChar* target = units_;
      UErrorCode error = U_ZERO_ERROR;
      // `source` advances past what was consumed and ICU keeps a partial character inside the
      // converter, so an overflow just means calling again with `units_` free. The units are
      // appended before the error is looked at, which puts the text ahead of bad bytes into `out`.
      ucnv_toUnicode(converter_, &target, units_ + kUnits, &source, end, nullptr, last, &error);
      append(target - units_, out);
      if (error == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_SUCCESS(error)) return Status();
      char bad[32];
      int8_t length = sizeof bad;
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidChars(converter_, bad, &length, &ignored);
      return NotText(std::string_view(bad, U_SUCCESS(ignored) ? static_cast<size_t>(length) : 0));
    }
  }

 private:
  static constexpr int32_t kUnits = 8192;

  // UTF-16 from the converter as UTF-8; a surrogate left alone at the end
  // waits for its partner.
  void append(ptrdiff_t count, std::string& out) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(count);
    if (pending_ != 0) {
      if (n > 0 && U16_IS_TRAIL(units_[0])) {
        appendCodePoint(U16_GET_SUPPLEMENTARY(pending_, units_[0]), out);
        i = 1;
      } else {
        appendCodePoint(0xFFFD, out);
      }
      pending_ = 0;
    }
    while (i < n) {
      const UChar unit = units_[i++];
      if (!U16_IS_SURROGATE(unit)) {
        appendCodePoint(unit, out);
      } else if (U16_IS_LEAD(unit) && i == n) {
        // `i` is already past `unit`, so i == n means that its partner has not arrived; testing
        // this before units_[i] is read avoids taking a stale unit from an earlier round.
        pending_ = unit;
      } else if (U16_IS_LEAD(unit) && U16_IS_TRAIL(units_[i])) {
        appendCodePoint(U16_GET_SUPPLEMENTARY(unit, units_[i]), out);
        ++i;
      } else {
        appendCodePoint(0xFFFD, out);
      }
    }
  }

  static void appendCodePoint(UChar32 c, std::string& out) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    // The macro checks no bounds; U8_MAX_LENGTH bytes fit any code point, and lone surrogates have
    // been replaced before they get here.
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, static_cast<size_t>(length));
  }

  UConverter* converter_;
  UChar units_[kUnits];
  UChar pending_ = 0;
};

bool isUtf8Name(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

}  // namespace

Status TextDecoder::NotText(std::string_view bytes) const {
  return Status::Error((bytes.size() == 1 ? "byte " : "bytes ") + hexBytes(bytes) +
                       (bytes.size() == 1 ? " is not " : " are not ") + name_);
}

Result<std::unique_ptr<TextDecoder>> TextDecoder::Open(std::string_view encoding) {
  const std::string name(encoding);
  if (isUtf8Name(name)) return std::unique_ptr<TextDecoder>(std::make_unique<Utf8Decoder>(name));
  // ucnv_open reads up to the first NUL, so a name with one inside would be looked up as its
  // shorter beginning.
  if (name.empty() || name.find('\0') != std::string::npos) {
    return Status::Error("unknown encoding \"" + toWire(name) + "\"");
  }
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &error);
  if (U_FAILURE(error) || converter == nullptr) {
    return Status::Error("unknown encoding \"" + toWire(name) + "\"");
  }
  // Bytes that are no character of the encoding stop the reading: a
  // substitute character would be imported silently in the user's data.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) {
    // Until IcuDecoder takes the converter over, it has to be closed by hand.
    ucnv_close(converter);
    return Status::Error("unknown encoding \"" + toWire(name) + "\"");
  }
  return std::unique_ptr<TextDecoder>(std::make_unique<IcuDecoder>(name, converter));
}

EncodingDetector::EncodingDetector() : utf8_(std::make_unique<Utf8Decoder>("UTF-8")) {}
EncodingDetector::~EncodingDetector() = default;

void EncodingDetector::Decide(std::string encoding, std::string reason) {
  decided_ = true;
  encoding_ = std::move(encoding);
  reason_ = std::move(reason);
}

void EncodingDetector::CheckHead() {
  head_checked_ = true;
  if (head_.starts_with("\xEF\xBB\xBF")) return Decide("UTF-8", "byte order mark");
  if (head_.starts_with("\xFF\xFE")) return Decide("UTF-16LE", "byte order mark");
  if (head_.starts_with("\xFE\xFF")) return Decide("UTF-16BE", "byte order mark");
  // The whole head goes to the checker, which has seen none of it yet; later blocks go there
  // directly from Feed.
  CheckUtf8(head_, false);
}

void EncodingDetector::CheckUtf8(std::string_view bytes, bool last) {
  scratch_.clear();
  const Status utf8 =
      utf8_->Decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, last, scratch_);
  if (!utf8.ok()) Decide("Windows-1252", "not UTF-8");
}

void EncodingDetector::Feed(std::span<const uint8_t> bytes) {
  if (decided_) return;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (head_checked_) return CheckUtf8(text, false);
  // A byte order mark is at most three bytes long.
  head_.append(text);
  if (head_.size() >= 3) CheckHead();
}

void EncodingDetector::Finish() {
  if (decided_) return;
  // A file under three bytes has not had its head checked yet. The empty last call then refuses a
  // character left unfinished, as in a file ending in C3; if nothing decides, the initial UTF-8
  // values stand.
  if (!head_checked_) CheckHead();
  if (!decided_) CheckUtf8({}, true);
}

}  // namespace orvane
