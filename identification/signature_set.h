// The engine's signature set: PRONOM formats with their binary signatures,
// container signatures and the container triggers, already parsed into the
// shape the matcher walks, plus the codec of the compact form that is embedded
// into the programs.
#ifndef ORVANE_IDENTIFICATION_SIGNATURE_SET_H_
#define ORVANE_IDENTIFICATION_SIGNATURE_SET_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace orvane::identification {

// An offset or gap without an upper limit ("*", or a subsequence that may lie
// anywhere after its predecessor).
inline constexpr uint32_t kUnbounded = 0xFFFFFFFFu;

// A set of byte values, for ranges, inverted ranges, bitmasks and sets.
using ByteClass = std::array<uint64_t, 4>;

inline bool ClassHas(const ByteClass& c, uint8_t b) { return (c[b >> 6] >> (b & 63)) & 1; }

// One way a segment can read. Each byte is a literal, or a class where
// `classes` names one (0: literal, k: class k-1 of the set).
struct Alternative {
  std::string bytes;
  std::vector<uint16_t> classes;  // empty when every byte is literal
  // Matches where the bytes do not all match: PRONOM's inverted multi-byte
  // value such as [!4001C80000000000].
  bool negated = false;

  size_t size() const { return bytes.size(); }
  bool literal() const { return classes.empty() && !negated; }
};

// A stretch of a subsequence matched as a whole, after a gap from the
// previous segment (the gap of the first segment is unused).
struct Segment {
  uint32_t gap_min = 0;
  uint32_t gap_max = 0;  // kUnbounded for "*"
  std::vector<Alternative> alternatives;
};

// Segments in file order. For a BOF or variable sequence, [min_offset,
// max_offset] bounds the gap between the previous subsequence's end (or the
// file's start) and this one's first byte; for an EOF sequence, the gap
// between this one's last byte and the next subsequence's start (or the end).
struct SubSequence {
  uint32_t min_offset = 0;
  uint32_t max_offset = kUnbounded;
  uint16_t anchor = 0;  // the segment searched for first
  std::vector<Segment> segments;

  // Derived by ComputeSpans, not stored: the least and most bytes from the
  // subsequence's first byte to the anchor's, from the anchor's end to the
  // last byte, and the anchor's own length (kUnboundedSpan: no limit).
  uint64_t left_min = 0, left_max = 0;
  uint64_t right_min = 0, right_max = 0;
  uint64_t anchor_min = 0, anchor_max = 0;
};

inline constexpr uint64_t kUnboundedSpan = ~uint64_t{0};

enum class Reference : uint8_t { kBof = 0, kEof = 1, kVariable = 2 };

// For kEof, subsequences are listed from the end of the file backwards.
struct ByteSequence {
  Reference reference = Reference::kBof;
  std::vector<SubSequence> subsequences;
};

// Matches when every sequence matches.
struct Signature {
  uint32_t id = 0;
  std::vector<ByteSequence> sequences;
};

struct Format {
  std::string puid;
  std::string name;
  std::string version;
  std::string mime;
  std::string format_class;
  std::vector<std::string> extensions;  // lower case
  std::vector<uint32_t> signatures;     // indexes into SignatureSet::signatures
  std::vector<uint32_t> priority_over;  // indexes into SignatureSet::formats
};

enum class ContainerType : uint8_t { kZip = 0, kOle2 = 1 };

// A file the container must hold; with signatures, one of them must match
// the file's contents.
struct ContainerFile {
  std::string path;
  std::vector<Signature> signatures;
};

struct ContainerSignature {
  uint32_t id = 0;
  ContainerType type = ContainerType::kZip;
  std::vector<ContainerFile> files;
  std::vector<uint32_t> formats;  // what a match identifies
};

struct Trigger {
  ContainerType type = ContainerType::kZip;
  uint32_t format = 0;
};

struct SignatureSet {
  std::string binary_source;     // e.g. "DROID_SignatureFile_V122.xml"
  std::string container_source;  // e.g. "container-signature-20260119.xml"
  // The releases as PRONOM names them: "V122", and the container file's
  // date "2026-01-19" (or "version 40" when its name carries no date). Not
  // in the compact form: the decoder takes them from the sources' names.
  std::string binary_release;
  std::string container_release;
  std::vector<ByteClass> classes;
  std::vector<Signature> signatures;
  std::vector<Format> formats;  // in PUID order
  std::vector<ContainerSignature> containers;
  std::vector<Trigger> triggers;
};

// The release a published file's name gives: "V122" for
// "DROID_SignatureFile_V122.xml", "2026-01-19" for
// "container-signature-20260119.xml"; empty for any other name.
std::string BinaryReleaseOfName(std::string_view file_name);
std::string ContainerReleaseOfName(std::string_view file_name);

// "binary V122, container 2026-01-19": which release answers, as the
// programs say it (a file's name where it gives no release).
std::string DescribeRelease(const SignatureSet& set);

// Fills the derived spans of every subsequence; the builder and the decoder
// call it.
void ComputeSpans(SignatureSet* set);

// The compact form: deterministic for equal sets.
std::string EncodeSignatureSet(const SignatureSet& set);

// Rejects a truncated or inconsistent blob (every index is checked), so a
// decoded set is safe to match with.
Result<SignatureSet> DecodeSignatureSet(std::string_view blob);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_SIGNATURE_SET_H_
