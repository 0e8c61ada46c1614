// Parses PRONOM byte-pattern text (the binary signature syntax and the wider
// container syntax) into the segments the matcher walks.
#ifndef ORVANE_IDENTIFICATION_BUILDER_PATTERN_PARSER_H_
#define ORVANE_IDENTIFICATION_BUILDER_PATTERN_PARSER_H_

#include <map>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "identification/signature_set.h"

namespace orvane::identification {

// Gives each distinct byte class one index in the set, so equal classes are
// stored once.
class ClassTable {
 public:
  // A pattern names class k as k + 1 in 16 bits, 0 being a literal byte.
  static constexpr size_t kMaxClasses = 0xFFFE;

  // Classes already in `classes` keep their indexes.
  explicit ClassTable(std::vector<ByteClass>* classes);
  // Past kMaxClasses answers 0 and marks the table overflowed, which the
  // caller checks: a set that large is no real PRONOM file.
  uint16_t Intern(const ByteClass& c);
  bool overflowed() const { return overflowed_; }

 private:
  std::vector<ByteClass>* classes_;
  std::map<ByteClass, uint16_t> index_;
  bool overflowed_ = false;
};

// A whole expression, gaps included ("01 {2-4} 'abc' * (05|06 07)"): each
// run between gaps becomes a segment, and each alternatives group a segment
// of its own. Fails on malformed text.
Status ParseExpression(std::string_view text, ClassTable& classes,
                       std::vector<Segment>* segments);

// A fragment without gaps ("[30:37]00", "[!4001C80000000000]") as the
// alternatives of one segment; a group inside is expanded into whole
// alternatives.
Status ParseFragment(std::string_view text, ClassTable& classes,
                     std::vector<Alternative>* alternatives);

// The segment with the longest literal bytes, which a search looks for first.
uint16_t ChooseAnchor(const std::vector<Segment>& segments);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_BUILDER_PATTERN_PARSER_H_
