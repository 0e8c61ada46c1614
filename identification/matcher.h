// Binary signature matching over the bytes of one file (or of one file
// inside a container) that the engine has read.
#ifndef ORVANE_IDENTIFICATION_MATCHER_H_
#define ORVANE_IDENTIFICATION_MATCHER_H_

#include <cstdint>
#include <vector>

#include "identification/signature_set.h"

namespace orvane::identification {

// Bytes [begin, end) of the file, at data.
struct Window {
  const uint8_t* data = nullptr;
  uint64_t begin = 0;
  uint64_t end = 0;
};

// What matching may look at: the file's start and end. When the file is
// small both windows cover all of it.
struct FileView {
  uint64_t size = 0;
  Window head;  // begins at 0
  Window tail;  // ends at size

  bool whole() const { return head.end == size; }
};

// A view of bytes held wholly in memory.
FileView WholeView(const uint8_t* data, uint64_t size);

// Caps the work of one search: patterns with several wide gaps can ask for
// more combinations than any file deserves. A search that runs out reads as
// no match.
class Budget {
 public:
  explicit Budget(int64_t steps) : steps_(steps) {}
  bool Spend(int64_t n = 1) {
    steps_ -= n;
    return steps_ >= 0;
  }
  bool exhausted() const { return steps_ < 0; }
  int64_t remaining() const { return steps_; }

 private:
  int64_t steps_;
};

// Where one byte sequence matched: its first byte and one past its last.
struct Span {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// Whether every byte sequence of `sig` matches, with DROID's semantics:
// BOF sequences measured from the start, EOF ones from the end, variable
// ones anywhere in a window; subsequences in order, each within its offsets
// of the previous; fragments within their offsets of the anchor. On a match,
// appends one span per sequence to `spans` (when not null).
bool MatchSignature(const SignatureSet& set, const Signature& sig, const FileView& view,
                    Budget& budget, std::vector<Span>* spans);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_MATCHER_H_
