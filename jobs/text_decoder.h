// Text in a named encoding turned into UTF-8 as it is read, block by block,
// so that a file of any size passes through a bounded buffer.
#ifndef ORVANE_JOBS_TEXT_DECODER_H_
#define ORVANE_JOBS_TEXT_DECODER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

namespace orvane {

class TextDecoder {
 public:
  // "UTF-8" (any case, with or without the hyphen), checked here; any other
  // name ICU's converters know ("UTF-16LE", "UTF-16BE", "UTF-16",
  // "Windows-1252", "ISO-8859-1", ...). "unknown encoding NAME" otherwise.
  static Result<std::unique_ptr<TextDecoder>> Open(std::string_view encoding);

  virtual ~TextDecoder() = default;

  // Appends the UTF-8 of `bytes`, which continue those given before, to
  // `out`. A character cut at the end of `bytes` waits for the next call;
  // with `last`, one left unfinished is an error. Bytes that are no text in
  // the encoding fail the call with `out` holding everything before them:
  // "bytes C3 28 are not UTF-8", "byte 81 is not Windows-1252".
  virtual Status Decode(std::span<const uint8_t> bytes, bool last, std::string& out) = 0;

  // The encoding as it was named to Open.
  const std::string& name() const { return name_; }

 protected:
  explicit TextDecoder(std::string name) : name_(std::move(name)) {}
  // "byte 81 is not Windows-1252", "bytes C3 28 are not UTF-8".
  Status NotText(std::string_view bytes) const;

 private:
  std::string name_;
};

// How a file's encoding is told from its bytes: a byte order mark names
// UTF-8, UTF-16LE or UTF-16BE; without one, a file whose every byte is
// UTF-8 is UTF-8, and any other is Windows-1252, the single-byte encoding of
// most spreadsheets saved as CSV on Windows.
class EncodingDetector {
 public:
  EncodingDetector();
  ~EncodingDetector();

  // Feed the file's bytes from its start, in order, until Done or the end;
  // then Finish.
  void Feed(std::span<const uint8_t> bytes);
  void Finish();
  // True once the bytes fed decide: a byte order mark, or a byte that is
  // not UTF-8.
  bool Done() const { return decided_; }
  // Once Done or Finished: "UTF-8", "UTF-16LE", "UTF-16BE" or
  // "Windows-1252", and why, for the user: "byte order mark", "every byte is
  // UTF-8", "not UTF-8".
  const std::string& Encoding() const { return encoding_; }
  const std::string& Reason() const { return reason_; }

 private:
  void Decide(std::string encoding, std::string reason);
  void CheckHead();
  void CheckUtf8(std::string_view bytes, bool last);

  std::string head_;  // the first bytes, until a byte order mark is ruled out
  bool head_checked_ = false;
  bool decided_ = false;
  std::string encoding_ = "UTF-8";
  std::string reason_ = "every byte is UTF-8";
  std::unique_ptr<TextDecoder> utf8_;
  std::string scratch_;
};

}  // namespace orvane

#endif  // ORVANE_JOBS_TEXT_DECODER_H_
