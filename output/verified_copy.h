// Verified copies: each file a commit writes is read back from the disk and
// compared with its source's digest, the chain of custody archivists ask for
// (hash the source, copy, hash the copy).
#ifndef ORVANE_OUTPUT_VERIFIED_COPY_H_
#define ORVANE_OUTPUT_VERIFIED_COPY_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "checksum/digest.h"
#include "platform/output_folder.h"
#include "store/record.h"

namespace orvane {

// What a copy is compared with: a digest the record holds, or (label empty)
// a SHA-256 of the source taken while it is copied.
struct SourceDigest {
  std::string label;  // the algorithm, as in the algorithm table
  std::string hex;    // lowercase
};

// The record's stored checksum of the first algorithm of the table that it
// carries with a hexadecimal value and that this build can compute; none
// when it carries no such checksum.
SourceDigest StoredDigest(const Record& record);

// Compares one copy with its source's digest. One instance per copy.
class VerifiedCopy : public platform::CopyCheck {
 public:
  explicit VerifiedCopy(SourceDigest source);

  bool WantsSource() const override { return source_ != nullptr; }
  void Source(std::span<const uint8_t> bytes) override;
  void Copy(std::span<const uint8_t> bytes) override;
  // "the copy's <label> is <hex>, the source's is <hex>" on a mismatch.
  Status Verdict() override;

  // Whether Verdict found a mismatch.
  bool failed() const { return failed_; }
  // The bytes read back from the copy.
  int64_t copied_bytes() const { return copied_bytes_; }

 private:
  std::string label_;
  std::string expected_;
  std::unique_ptr<checksum::Digest> source_;  // only when no digest is stored
  std::unique_ptr<checksum::Digest> copy_;
  int64_t copied_bytes_ = 0;
  bool failed_ = false;
};

// "N files written and verified against their sources".
std::string VerifiedSummary(int64_t files);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_VERIFIED_COPY_H_
