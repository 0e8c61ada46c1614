/*
 * Decides whether a written copy matches its source by comparing hex digests. A checksum already
 * stored in the record is preferred; failing that, the source is hashed while it is copied, with
 * the same algorithm as the copy. Source and Copy feed the running digests, and Verdict belongs
 * after the last block of both.
 */
#include "output/verified_copy.h"

#include <algorithm>
#include <cctype>

#include "checksum/algorithms.h"
#include "checksum/hex.h"

namespace orvane {
namespace {

constexpr std::string_view kComputedLabel = "SHA256";

// Digests are compared as strings, so a stored "AB12" has to become "ab12". The cast is needed
// because tolower is undefined for negative char values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Path hashPath(std::string_view label) {
  PathEntry checksum = PathEntry::make("orvane", "checksum");
  PathEntry algorithm = PathEntry::make("", "algorithm");
  algorithm.value = std::string(label);
  checksum.contains = std::make_shared<const PathEntry>(std::move(algorithm));
  return Path{std::move(checksum), PathEntry::make("orvane", "hash")};
}

}  // namespace

SourceDigest StoredDigest(const Record& record) {
  for (const checksum::Algorithm& algorithm : checksum::kAlgorithms) {
    const std::vector<std::string> found = getFieldValues(record.metadata, hashPath(algorithm.label));
    // Only the first value counts: if it is not hexadecimal, the next algorithm is tried.
    if (found.empty() || !checksum::IsHex(found.front())) continue;
    if (!checksum::NewDigest(algorithm.label)) continue;
    return SourceDigest{std::string(algorithm.label), lower(found.front())};
  }
  return SourceDigest{};
}

// copy_ is built from label_, which must therefore stay declared ahead of it.
VerifiedCopy::VerifiedCopy(SourceDigest source)
    : label_(source.label.empty() ? std::string(kComputedLabel) : std::move(source.label)),
      expected_(std::move(source.hex)),
      copy_(checksum::NewDigest(label_)) {
  if (expected_.empty()) source_ = checksum::NewDigest(label_);
}

void VerifiedCopy::Source(std::span<const uint8_t> bytes) {
  if (source_) source_->Write(bytes.data(), bytes.size());
}

void VerifiedCopy::Copy(std::span<const uint8_t> bytes) {
  copied_bytes_ += static_cast<int64_t>(bytes.size());
  if (copy_) copy_->Write(bytes.data(), bytes.size());
}

Status VerifiedCopy::Verdict() {
  // failed_ stays false here, since nothing was compared and no mismatch was found.
  if (!copy_) return Status::Error("the " + label_ + " checksum is not available");
  const std::string expected = source_ ? source_->HexSum() : expected_;
  const std::string copied = copy_->HexSum();
  if (copied == expected) return Status();
  failed_ = true;
  return Status::Error("the copy's " + label_ + " is " + copied + ", the source's is " + expected);
}

std::string VerifiedSummary(int64_t files) {
  if (files == 1) return "1 file written and verified against its source";
  return std::to_string(files) + " files written and verified against their sources";
}

}  // namespace orvane
