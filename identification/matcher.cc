#include "identification/matcher.h"

#include <algorithm>
#include <cstring>

namespace orvane::identification {
namespace {

// Positions are signed so that spans reaching before the start stay ordinary
// arithmetic; files and offsets stay far below this.
constexpr int64_t kInf = INT64_MAX / 4;

int64_t Lim(uint64_t span) { return span == kUnboundedSpan ? kInf : static_cast<int64_t>(span); }
int64_t Lim32(uint32_t v) { return v == kUnbounded ? kInf : static_cast<int64_t>(v); }
int64_t Sat(int64_t a, int64_t b) {
  if (a >= kInf || b >= kInf) return kInf;
  if (a <= -kInf || b <= -kInf) return -kInf;
  return a + b;
}

using Edges = std::vector<int64_t>;

// Each edge list of one anchor placement holds at most this many positions;
// a pattern that allows more is cut short rather than growing without bound.
constexpr size_t kMaxEdges = 4096;

// Matches over the two read windows of a file. Segments match only on bytes
// that were read; gaps may span the unread middle.
class SubMatcher {
 public:
  SubMatcher(const SignatureSet& set, const FileView& view, Budget& budget)
      : set_(set), view_(view), head_end_(static_cast<int64_t>(view.head.end)),
        tail_begin_(static_cast<int64_t>(view.tail.begin)),
        tail_end_(static_cast<int64_t>(view.tail.end)), budget_(budget) {}

  // The bytes [pos, pos + n) when they were read, else null.
  const uint8_t* Bytes(int64_t pos, int64_t n) const {
    if (pos >= 0 && pos + n <= head_end_) return view_.head.data + pos;
    if (pos >= tail_begin_ && pos + n <= tail_end_) return view_.tail.data + (pos - tail_begin_);
    return nullptr;
  }

  bool AltAt(const Alternative& alt, int64_t pos) const {
    const uint8_t* p = Bytes(pos, static_cast<int64_t>(alt.size()));
    if (p == nullptr) return false;
    bool all;
    if (alt.classes.empty()) {
      all = std::memcmp(p, alt.bytes.data(), alt.size()) == 0;
    } else {
      all = true;
      for (size_t i = 0; i < alt.size(); ++i) {
        const uint16_t c = alt.classes[i];
        const bool ok = c ? ClassHas(set_.classes[c - 1], p[i])
                          : p[i] == static_cast<uint8_t>(alt.bytes[i]);
        if (!ok) {
          all = false;
          break;
        }
      }
    }
    return alt.negated ? !all : all;
  }

  // The first position in [from, to] where some alternative of seg matches,
  // or -1.
  int64_t FindNext(const Segment& seg, int64_t from, int64_t to) {
    const int64_t in_head = FindIn(seg, view_.head, from, to);
    if (in_head >= 0 || view_.whole()) return in_head;
    return FindIn(seg, view_.tail, from, to);
  }

  // Every first byte the segments before `j + 1` can start at, when segment
  // j + 1 starts at `boundary`.
  void LeftEdges(const SubSequence& sub, int j, int64_t boundary, Edges* out) {
    if (j < 0) {
      if (out->size() < kMaxEdges) out->push_back(boundary);
      return;
    }
    const Segment& next = sub.segments[j + 1];
    const int64_t gmax = Lim32(next.gap_max);
    for (int64_t g = next.gap_min; g <= gmax; ++g) {
      const int64_t end = boundary - g;
      if (end <= 0 || !budget_.Spend() || out->size() >= kMaxEdges) return;
      if (end > head_end_ && end - 1 < tail_begin_) {
        // Nothing ends in the unread middle: go on from the head's end.
        g = boundary - head_end_ - 1;
        continue;
      }
      for (const Alternative& alt : sub.segments[j].alternatives) {
        const int64_t start = end - static_cast<int64_t>(alt.size());
        if (AltAt(alt, start)) LeftEdges(sub, j - 1, start, out);
      }
    }
  }

  // Every end the segments from j on can reach, when segment j - 1 ended at
  // `boundary`.
  void RightEdges(const SubSequence& sub, size_t j, int64_t boundary, Edges* out) {
    if (j >= sub.segments.size()) {
      if (out->size() < kMaxEdges) out->push_back(boundary);
      return;
    }
    const Segment& seg = sub.segments[j];
    const int64_t lo = Sat(boundary, seg.gap_min);
    const int64_t hi = Sat(boundary, Lim32(seg.gap_max));
    for (int64_t p = FindNext(seg, lo, hi); p >= 0; p = FindNext(seg, p + 1, hi)) {
      if (!budget_.Spend() || out->size() >= kMaxEdges) return;
      for (const Alternative& alt : seg.alternatives) {
        if (AltAt(alt, p)) RightEdges(sub, j + 1, p + static_cast<int64_t>(alt.size()), out);
      }
    }
  }

  enum class Edge { kLeft, kRight };

  // Calls found(lefts, rights) with the possible first bytes and ends of each
  // placement of sub whose first byte (kLeft) or end (kRight) lies in
  // [lo, hi]; stops when found answers true, and answers whether it did.
  // A template rather than a std::function: the callers' closures are too
  // large for std::function's own store, and the heap allocation that cost
  // per search was over a third of an identification run's allocations.
  template <typename Found>
  bool Find(const SubSequence& sub, Edge edge, int64_t lo, int64_t hi, const Found& found) {
    const Segment& anchor = sub.segments[sub.anchor];
    int64_t a_lo, a_hi;
    if (edge == Edge::kLeft) {
      a_lo = Sat(lo, Lim(sub.left_min));
      a_hi = Sat(hi, Lim(sub.left_max));
    } else {
      a_lo = sub.right_max == kUnboundedSpan ? -kInf
                                             : lo - Lim(sub.right_max) - Lim(sub.anchor_max);
      a_hi = hi - Lim(sub.right_min) - Lim(sub.anchor_min);
    }
    a_hi = std::min(a_hi, std::max(head_end_, tail_end_) - Lim(sub.anchor_min));
    Edges lefts, rights;
    for (int64_t p = FindNext(anchor, a_lo, a_hi); p >= 0; p = FindNext(anchor, p + 1, a_hi)) {
      for (const Alternative& alt : anchor.alternatives) {
        if (!AltAt(alt, p)) continue;
        lefts.clear();
        rights.clear();
        LeftEdges(sub, sub.anchor - 1, p, &lefts);
        if (edge == Edge::kLeft) Keep(&lefts, lo, hi);
        if (lefts.empty()) continue;
        RightEdges(sub, sub.anchor + 1, p + static_cast<int64_t>(alt.size()), &rights);
        if (edge == Edge::kRight) Keep(&rights, lo, hi);
        if (rights.empty()) continue;
        Normalize(&lefts);
        Normalize(&rights);
        if (found(lefts, rights)) return true;
      }
      if (budget_.exhausted()) return false;
    }
    return false;
  }

 private:
  static void Keep(Edges* e, int64_t lo, int64_t hi) {
    e->erase(std::remove_if(e->begin(), e->end(),
                            [&](int64_t x) { return x < lo || x > hi; }),
             e->end());
  }
  static void Normalize(Edges* e) {
    std::sort(e->begin(), e->end());
    e->erase(std::unique(e->begin(), e->end()), e->end());
  }

  int64_t FindIn(const Segment& seg, const Window& w, int64_t from, int64_t to) {
    const int64_t begin = static_cast<int64_t>(w.begin);
    const int64_t end = static_cast<int64_t>(w.end);
    from = std::max(from, begin);
    to = std::min(to, end - 1);
    if (from > to) return -1;
    if (seg.alternatives.size() == 1 && seg.alternatives[0].literal()) {
      const std::string& needle = seg.alternatives[0].bytes;
      const int64_t stop = std::min(end, Sat(to, static_cast<int64_t>(needle.size())));
      if (stop - from < static_cast<int64_t>(needle.size())) return -1;
      if (!budget_.Spend(1 + (stop - from) / 256)) return -1;
      const void* hit = memmem(w.data + (from - begin), static_cast<size_t>(stop - from),
                               needle.data(), needle.size());
      if (hit == nullptr) return -1;
      return begin + (static_cast<const uint8_t*>(hit) - w.data);
    }
    for (int64_t p = from; p <= to; ++p) {
      if (!budget_.Spend()) return -1;
      for (const Alternative& alt : seg.alternatives) {
        if (AltAt(alt, p)) return p;
      }
    }
    return -1;
  }

  const SignatureSet& set_;
  const FileView& view_;
  const int64_t head_end_;
  const int64_t tail_begin_;
  const int64_t tail_end_;
  Budget& budget_;
};

// Subsequences from the start forwards: each begins within its offsets of
// the previous one's end.
bool MatchForward(SubMatcher& m, const ByteSequence& seq, size_t i, int64_t base,
                  int64_t first, Span* span) {
  const SubSequence& sub = seq.subsequences[i];
  const int64_t lo = Sat(base, sub.min_offset);
  const int64_t hi = Sat(base, Lim32(sub.max_offset));
  return m.Find(sub, SubMatcher::Edge::kLeft, lo, hi, [&](const Edges& lefts, const Edges& rights) {
    const int64_t begin = i == 0 ? lefts.front() : first;
    for (int64_t r : rights) {
      if (i + 1 == seq.subsequences.size()) {
        span->begin = static_cast<uint64_t>(begin);
        span->end = static_cast<uint64_t>(r);
        return true;
      }
      if (MatchForward(m, seq, i + 1, r, begin, span)) return true;
    }
    return false;
  });
}

// Subsequences from the end backwards: each ends within its offsets of the
// next one's start.
bool MatchBackward(SubMatcher& m, const ByteSequence& seq, size_t i, int64_t base,
                   int64_t last, Span* span) {
  const SubSequence& sub = seq.subsequences[i];
  const int64_t hi = base - sub.min_offset;
  const int64_t lo = sub.max_offset == kUnbounded ? -kInf : base - int64_t{sub.max_offset};
  return m.Find(sub, SubMatcher::Edge::kRight, lo, hi, [&](const Edges& lefts, const Edges& rights) {
    const int64_t end = i == 0 ? rights.back() : last;
    for (auto it = lefts.rbegin(); it != lefts.rend(); ++it) {
      if (i + 1 == seq.subsequences.size()) {
        span->begin = static_cast<uint64_t>(*it);
        span->end = static_cast<uint64_t>(end);
        return true;
      }
      if (MatchBackward(m, seq, i + 1, *it, end, span)) return true;
    }
    return false;
  });
}

// Most sequences pin their anchor to one place; a look there rules most of
// them out before any search is set up.
bool CannotMatch(const ByteSequence& seq, const FileView& view) {
  const SubSequence& sub = seq.subsequences[0];
  if (sub.min_offset != sub.max_offset || sub.anchor_min != sub.anchor_max) return false;
  const Segment& anchor = sub.segments[sub.anchor];
  if (anchor.alternatives.size() != 1 || !anchor.alternatives[0].literal()) return false;
  const std::string& bytes = anchor.alternatives[0].bytes;
  int64_t pos;
  if (seq.reference == Reference::kBof && sub.left_min == sub.left_max) {
    pos = int64_t{sub.min_offset} + Lim(sub.left_min);
  } else if (seq.reference == Reference::kEof && sub.right_min == sub.right_max) {
    pos = static_cast<int64_t>(view.size) - sub.min_offset - Lim(sub.right_min) -
          static_cast<int64_t>(bytes.size());
  } else {
    return false;
  }
  const int64_t n = static_cast<int64_t>(bytes.size());
  const uint8_t* p = nullptr;
  if (pos >= 0 && pos + n <= static_cast<int64_t>(view.head.end)) {
    p = view.head.data + pos;
  } else if (pos >= static_cast<int64_t>(view.tail.begin) &&
             pos + n <= static_cast<int64_t>(view.tail.end)) {
    p = view.tail.data + (pos - static_cast<int64_t>(view.tail.begin));
  }
  return p == nullptr || std::memcmp(p, bytes.data(), bytes.size()) != 0;
}

bool MatchSequence(const SignatureSet& set, const ByteSequence& seq, const FileView& view,
                   Budget& budget, Span* span) {
  if (CannotMatch(seq, view)) return false;
  SubMatcher m(set, view, budget);
  if (seq.reference == Reference::kEof) {
    return MatchBackward(m, seq, 0, static_cast<int64_t>(view.size), 0, span);
  }
  return MatchForward(m, seq, 0, 0, 0, span);
}

}  // namespace

FileView WholeView(const uint8_t* data, uint64_t size) {
  FileView v;
  v.size = size;
  v.head = Window{data, 0, size};
  v.tail = v.head;
  return v;
}

bool MatchSignature(const SignatureSet& set, const Signature& sig, const FileView& view,
                    Budget& budget, std::vector<Span>* spans) {
  const size_t before = spans ? spans->size() : 0;
  for (const ByteSequence& seq : sig.sequences) {
    Span span;
    if (!MatchSequence(set, seq, view, budget, &span)) {
      if (spans) spans->resize(before);
      return false;
    }
    if (spans) spans->push_back(span);
  }
  return true;
}

}  // namespace orvane::identification
