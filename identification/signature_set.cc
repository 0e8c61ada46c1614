/*
 * Packs a SignatureSet into a compact byte string and restores it. EncodeSignatureSet and
 * DecodeSignatureSet walk the set in the same order through Writer and Reader, so a change to one
 * needs the same change in the other and a new kMagic. Decoding checks counts, indexes and ranges
 * as it goes, because later steps index without checking. Release names and spans are not stored:
 * decoding derives the names from the source file names and computes the spans last, once the
 * whole blob has been accepted.
 */
#include "identification/signature_set.h"

#include <algorithm>
#include <cstring>

namespace orvane::identification {
namespace {

// Bumped whenever the layout changes, so an old blob is refused, not misread.
constexpr std::string_view kMagic = "ORVSIG02";

class Writer {
 public:
  // Seven bits a byte, lowest first, with the high bit set on every byte but the last: 300 is
  // written as AC 02.
  void Varint(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<char>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
  }
  // kUnbounded is common and would take five bytes as a plain varint.
  void Offset(uint32_t v) { Varint(v == kUnbounded ? 0 : uint64_t{v} + 1); }
  // The length goes first, so the text may hold any byte and needs no terminator.
  void Text(std::string_view s) {
    Varint(s.size());
    out_.append(s);
  }
  void Raw(std::string_view s) { out_.append(s); }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

// Failure is sticky: Fail moves to the end of the input, so later reads find nothing and the
// caller can read several fields before asking failed(). pos_ never passes in_.size(), which keeps
// the subtractions below from wrapping. The input is only viewed and must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  bool failed() const { return failed_; }

  uint64_t Varint() {
    uint64_t v = 0;
    // Shifts run from 0 to 63, so a number may take at most ten bytes; one that has not ended by
    // then is refused.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= in_.size()) return Fail();
      const uint8_t b = static_cast<uint8_t>(in_[pos_++]);
      v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
    return Fail();
  }
  // Undoes Writer::Offset: 0 is kUnbounded, 1 is 0, 5 is 4. After a failure Varint gives 0, so
  // this returns kUnbounded, and only failed() tells the two apart.
  uint32_t Offset() {
    const uint64_t v = Varint();
    if (v == 0) return kUnbounded;
    if (v - 1 >= kUnbounded) return Fail();
    return static_cast<uint32_t>(v - 1);
  }
  // A number too large for 32 bits is refused rather than cut down to a different valid one.
  uint32_t U32() {
    const uint64_t v = Varint();
    if (v > 0xFFFFFFFFu) return Fail();
    return static_cast<uint32_t>(v);
  }
  // A count of items that each take at least one byte: never more than what
  // is left, so a hostile count cannot reserve unbounded memory.
  size_t Count() {
    const uint64_t v = Varint();
    if (v > in_.size() - pos_) return Fail();
    return static_cast<size_t>(v);
  }
  std::string Text() {
    const size_t n = Count();
    if (failed_) return {};
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // Compares n with what is left instead of adding it to pos_, so a huge n cannot overflow. The
  // result points into the input and is empty on failure.
  std::string_view Bytes(size_t n) {
    if (n > in_.size() - pos_) {
      Fail();
      return {};
    }
    std::string_view s = in_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  // substr stops at the end of the input, so a blob shorter than s compares unequal and fails in
  // the ordinary way.
  bool Expect(std::string_view s) {
    if (in_.substr(pos_, s.size()) != s) return Fail();
    pos_ += s.size();
    return true;
  }
  // Also true after a failure, since Fail moves to the end, so test failed() along with it.
  bool AtEnd() const { return pos_ == in_.size(); }

 private:
  // The 0 serves as the failure result of the numeric reads and, as false, of Expect.
  uint64_t Fail() {
    failed_ = true;
    pos_ = in_.size();
    return 0;
  }

  std::string_view in_;
  size_t pos_ = 0;
  bool failed_ = false;
};

void WriteSignature(Writer& w, const Signature& sig) {
  w.Varint(sig.id);
  w.Varint(sig.sequences.size());
  for (const ByteSequence& seq : sig.sequences) {
    w.Varint(static_cast<uint8_t>(seq.reference));
    w.Varint(seq.subsequences.size());
    for (const SubSequence& sub : seq.subsequences) {
      w.Offset(sub.min_offset);
      w.Offset(sub.max_offset);
      w.Varint(sub.anchor);
      w.Varint(sub.segments.size());
      for (const Segment& seg : sub.segments) {
        w.Offset(seg.gap_min);
        w.Offset(seg.gap_max);
        w.Varint(seg.alternatives.size());
        for (const Alternative& alt : seg.alternatives) {
          // Flags share a varint with the size: most alternatives are short
          // literals, one byte of header each.
          w.Varint((alt.size() << 2) | (alt.negated ? 2 : 0) | (alt.classes.empty() ? 0 : 1));
          // A four-byte literal has the header 16, or 18 when negated; 1 more says that classes
          // follow. Neither the bytes nor the classes have a count of their own, as the size in
          // the header covers both.
          w.Raw(alt.bytes);
          for (uint16_t c : alt.classes) w.Varint(c);
        }
      }
    }
  }
}

// Returns false for a signature that breaks a rule or is cut short, leaving sig partly filled, so
// the caller must drop it. Each sequence needs a subsequence, each subsequence a segment and each
// segment an alternative.
bool ReadSignature(Reader& r, size_t class_count, Signature* sig) {
  sig->id = r.U32();
  sig->sequences.resize(r.Count());
  for (ByteSequence& seq : sig->sequences) {
    const uint64_t ref = r.Varint();
    // Checked before the cast, so that no other number becomes a Reference.
    if (ref > 2) return false;
    seq.reference = static_cast<Reference>(ref);
    seq.subsequences.resize(r.Count());
    if (seq.subsequences.empty()) return false;
    for (SubSequence& sub : seq.subsequences) {
      sub.min_offset = r.Offset();
      sub.max_offset = r.Offset();
      const uint64_t anchor = r.Varint();
      sub.segments.resize(r.Count());
      // SpansOf uses the anchor as an index into segments without checking it again.
      if (sub.segments.empty() || anchor >= sub.segments.size()) return false;
      sub.anchor = static_cast<uint16_t>(anchor);
      for (Segment& seg : sub.segments) {
        seg.gap_min = r.Offset();
        seg.gap_max = r.Offset();
        // The smallest gap must be finite, because SpansOf adds it as a plain number. The largest
        // may be kUnbounded, which passes the comparison because no decoded offset is greater.
        if (seg.gap_min == kUnbounded || seg.gap_min > seg.gap_max) return false;
        seg.alternatives.resize(r.Count());
        if (seg.alternatives.empty()) return false;
        for (Alternative& alt : seg.alternatives) {
          const uint64_t head = r.Varint();
          const size_t size = static_cast<size_t>(head >> 2);
          // Without this an empty alternative could get in. It also catches a failed read, whose
          // head is 0.
          if (size == 0 || size > 0xFFFF) return false;
          alt.negated = (head & 2) != 0;
          alt.bytes = std::string(r.Bytes(size));
          if (head & 1) {
            alt.classes.resize(size);
            for (uint16_t& c : alt.classes) {
              const uint64_t k = r.Varint();
              // Accepts 0 to class_count inclusive, whereas ReadIndexes refuses the limit itself.
              if (k > class_count) return false;
              c = static_cast<uint16_t>(k);
            }
          }
          // Bytes gives an empty string when the input runs out, so stop here before a damaged
          // alternative is followed by more.
          if (r.failed()) return false;
        }
      }
      // The same rule as for gaps: a finite minimum, and a maximum that may be unbounded.
      if (sub.min_offset == kUnbounded || sub.min_offset > sub.max_offset) return false;
    }
  }
  return !r.failed();
}

void WriteIndexes(Writer& w, const std::vector<uint32_t>& v) {
  w.Varint(v.size());
  for (uint32_t i : v) w.Varint(i);
}

// Each index must be below limit, the size of the list it points into, so that list has to be
// sized before this is called. Order and duplicates are kept as they were stored.
bool ReadIndexes(Reader& r, size_t limit, std::vector<uint32_t>* v) {
  v->resize(r.Count());
  for (uint32_t& i : *v) {
    i = r.U32();
    if (i >= limit) return false;
  }
  return !r.failed();
}

// Once either side is unbounded the sum stays unbounded; a plain addition would wrap round to a
// small number.
uint64_t AddSpan(uint64_t a, uint64_t b) {
  return (a == kUnboundedSpan || b == kUnboundedSpan) ? kUnboundedSpan : a + b;
}

// Widens the 32-bit marker to the 64-bit one, or AddSpan would add kUnbounded as an ordinary
// length.
uint64_t GapMax(uint32_t g) { return g == kUnbounded ? kUnboundedSpan : g; }

// Finds the fewest and most bytes that can lie on each side of the anchor segment. Take segments
// of 2, 4 and 3 bytes with the second as anchor, a gap of 1 to 5 before it and of 0 to unbounded
// after it: the left span is 3 to 7, the right is 3 to unbounded, and the anchor itself is 4 to 4.
void SpansOf(Signature& sig) {
  for (ByteSequence& seq : sig.sequences) {
    for (SubSequence& sub : seq.subsequences) {
      std::vector<uint64_t> lo, hi;
      for (const Segment& seg : sub.segments) {
        // The minimum starts at the largest value so that the first alternative replaces it; a
        // segment with no alternatives would keep it.
        uint64_t mn = ~uint64_t{0}, mx = 0;
        for (const Alternative& alt : seg.alternatives) {
          mn = std::min<uint64_t>(mn, alt.size());
          mx = std::max<uint64_t>(mx, alt.size());
        }
        lo.push_back(mn);
        hi.push_back(mx);
      }
      // Starting from zero lets ComputeSpans run again on the same set without adding to the old
      // figures.
      sub.left_min = sub.left_max = sub.right_min = sub.right_max = 0;
      for (size_t i = 0; i < sub.anchor; ++i) {
        // A segment stores the gap in front of it, so on the left the gap between i and i + 1 is
        // found in i + 1, while on the right segment i holds its own. The first segment's gap
        // enters neither sum.
        sub.left_min += lo[i] + sub.segments[i + 1].gap_min;
        sub.left_max = AddSpan(AddSpan(sub.left_max, hi[i]), GapMax(sub.segments[i + 1].gap_max));
      }
      for (size_t i = sub.anchor + 1; i < sub.segments.size(); ++i) {
        sub.right_min += lo[i] + sub.segments[i].gap_min;
        sub.right_max = AddSpan(AddSpan(sub.right_max, hi[i]), GapMax(sub.segments[i].gap_max));
      }
      sub.anchor_min = lo[sub.anchor];
      sub.anchor_max = hi[sub.anchor];
    }
  }
}

}  // namespace

// "DROID_SignatureFile_V122.xml" gives "V122". A name with no digits, or with anything but ".xml"
// after them, gives an empty string.
std::string BinaryReleaseOfName(std::string_view file_name) {
  constexpr std::string_view kPrefix = "DROID_SignatureFile_V";
  if (file_name.substr(0, kPrefix.size()) != kPrefix) return {};
  const std::string_view rest = file_name.substr(kPrefix.size());
  const size_t digits = rest.find_first_not_of("0123456789");
  // The npos test must come before substr, which throws when the start is past the end.
  if (digits == 0 || digits == std::string_view::npos || rest.substr(digits) != ".xml") return {};
  return "V" + std::string(rest.substr(0, digits));
}

// "container-signature-20260119.xml" gives "2026-01-19". Only the eight characters after the
// prefix are looked at, and whatever follows them is ignored.
std::string ContainerReleaseOfName(std::string_view file_name) {
  constexpr std::string_view kPrefix = "container-signature-";
  if (file_name.substr(0, kPrefix.size()) != kPrefix) return {};
  const std::string_view date = file_name.substr(kPrefix.size(), 8);
  if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string_view::npos) return {};
  return std::string(date.substr(0, 4)) + "-" + std::string(date.substr(4, 2)) + "-" +
         std::string(date.substr(6, 2));
}

// A source whose name yields no release is shown by that name instead, as in "binary V122,
// container custom.xml".
std::string DescribeRelease(const SignatureSet& set) {
  auto or_name = [](const std::string& release, const std::string& source) {
    return release.empty() ? source : release;
  };
  return "binary " + or_name(set.binary_release, set.binary_source) + ", container " +
         or_name(set.container_release, set.container_source);
}

// Covers the signatures nested in container files as well as the top-level ones. Run it again
// after changing segments, gaps or anchors, since the spans do not follow by themselves.
void ComputeSpans(SignatureSet* set) {
  for (Signature& sig : set->signatures) SpansOf(sig);
  for (ContainerSignature& c : set->containers) {
    for (ContainerFile& f : c.files) {
      for (Signature& sig : f.signatures) SpansOf(sig);
    }
  }
}

std::string EncodeSignatureSet(const SignatureSet& set) {
  Writer w;
  w.Raw(kMagic);
  w.Text(set.binary_source);
  w.Text(set.container_source);
  w.Varint(set.classes.size());
  for (const ByteClass& c : set.classes) {
    for (uint64_t word : c) {
      // Writes each word lowest byte first by shifting, so the blob is the same whatever the
      // machine's byte order. The decoder expects 32 bytes for each class.
      for (int i = 0; i < 8; ++i) w.out().push_back(static_cast<char>(word >> (8 * i)));
    }
  }
  w.Varint(set.signatures.size());
  for (const Signature& sig : set.signatures) WriteSignature(w, sig);
  w.Varint(set.formats.size());
  for (const Format& f : set.formats) {
    w.Text(f.puid);
    w.Text(f.name);
    w.Text(f.version);
    w.Text(f.mime);
    w.Text(f.format_class);
    w.Varint(f.extensions.size());
    for (const std::string& e : f.extensions) w.Text(e);
    WriteIndexes(w, f.signatures);
    WriteIndexes(w, f.priority_over);
  }
  w.Varint(set.containers.size());
  for (const ContainerSignature& c : set.containers) {
    w.Varint(c.id);
    w.Varint(static_cast<uint8_t>(c.type));
    w.Varint(c.files.size());
    for (const ContainerFile& file : c.files) {
      w.Text(file.path);
      w.Varint(file.signatures.size());
      for (const Signature& sig : file.signatures) WriteSignature(w, sig);
    }
    WriteIndexes(w, c.formats);
  }
  w.Varint(set.triggers.size());
  for (const Trigger& t : set.triggers) {
    w.Varint(static_cast<uint8_t>(t.type));
    w.Varint(t.format);
  }
  // out() returns a reference, so without the move the whole blob would be copied.
  return std::move(w.out());
}

Result<SignatureSet> DecodeSignatureSet(std::string_view blob) {
  const Status bad = Status::Error("the signature set is damaged");
  Reader r(blob);
  // Checked first and reported apart from damage, so a blob with another layout gets its own
  // message.
  if (!r.Expect(kMagic)) return Status::Error("not a signature set of this engine version");
  SignatureSet set;
  set.binary_source = r.Text();
  set.container_source = r.Text();
  set.binary_release = BinaryReleaseOfName(set.binary_source);
  set.container_release = ContainerReleaseOfName(set.container_source);
  set.classes.resize(r.Count());
  for (ByteClass& c : set.classes) {
    std::string_view raw = r.Bytes(32);
    // Must precede the loop, because a failed read leaves raw empty and raw[0] would be out of
    // bounds.
    if (r.failed()) return bad;
    for (int w = 0; w < 4; ++w) {
      c[w] = 0;
      for (int i = 0; i < 8; ++i) {
        // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended and set the
        // higher bits of the word.
        c[w] |= uint64_t{static_cast<uint8_t>(raw[w * 8 + i])} << (8 * i);
      }
    }
  }
  // Classes are read before signatures, signatures before formats, and formats before containers
  // and triggers, because each step checks its numbers against the size of an earlier list.
  set.signatures.resize(r.Count());
  for (Signature& sig : set.signatures) {
    if (!ReadSignature(r, set.classes.size(), &sig)) return bad;
  }
  set.formats.resize(r.Count());
  for (Format& f : set.formats) {
    f.puid = r.Text();
    f.name = r.Text();
    f.version = r.Text();
    f.mime = r.Text();
    f.format_class = r.Text();
    f.extensions.resize(r.Count());
    for (std::string& e : f.extensions) e = r.Text();
    if (!ReadIndexes(r, set.signatures.size(), &f.signatures)) return bad;
    // formats already has its full size here, so a format may name one that comes later in the
    // list.
    if (!ReadIndexes(r, set.formats.size(), &f.priority_over)) return bad;
  }
  set.containers.resize(r.Count());
  for (ContainerSignature& c : set.containers) {
    c.id = r.U32();
    const uint64_t type = r.Varint();
    if (type > 1) return bad;
    c.type = static_cast<ContainerType>(type);
    c.files.resize(r.Count());
    for (ContainerFile& file : c.files) {
      file.path = r.Text();
      file.signatures.resize(r.Count());
      for (Signature& sig : file.signatures) {
        if (!ReadSignature(r, set.classes.size(), &sig)) return bad;
      }
    }
    if (!ReadIndexes(r, set.formats.size(), &c.formats)) return bad;
  }
  set.triggers.resize(r.Count());
  for (Trigger& t : set.triggers) {
    const uint64_t type = r.Varint();
    t.format = r.U32();
    if (type > 1 || t.format >= set.formats.size()) return bad;
    t.type = static_cast<ContainerType>(type);
  }
  // Bytes left over mean the blob does not match this layout, so they are refused too.
  if (r.failed() || !r.AtEnd()) return bad;
  // Has to wait for the checks above, since it relies on valid anchors and on segments that are
  // not empty.
  ComputeSpans(&set);
  return set;
}

}  // namespace orvane::identification
