/*
 * Turns PRONOM pattern text into the matcher's segments in two stages. Parser first reads the text
 * into Items: runs of byte units, groups, gaps and inverted sequences. ParseExpression then folds
 * each gap into the segment after it, while ParseFragment multiplies groups out and refuses gaps;
 * both go through ToAlternative, which stores byte classes in the ClassTable the caller shares
 * between calls. That table only appends, so indexes handed out earlier stay valid.
 */
#include "identification/builder/pattern_parser.h"

#include <cctype>
#include <string>
#include <utility>

namespace orvane::identification {
namespace {

// One byte position: a literal or a class.
struct Unit {
  // Decides which field counts: cls when set, with byte left at 0, otherwise byte.
  bool is_class = false;
  uint8_t byte = 0;
  ByteClass cls{};
};

struct Item {
  // The kind says which fields are filled: units for kUnits and kNotSequence, alternatives for
  // kGroup, the two gap bounds for kGap.
  enum Kind { kUnits, kGroup, kGap, kNotSequence } kind = kUnits;
  std::vector<Unit> units;
  std::vector<std::vector<Unit>> alternatives;
  uint32_t gap_min = 0;
  uint32_t gap_max = 0;
};

// The top two bits of b pick the 64-bit word and the low six the bit in it: 0x41 is 65, so word 1,
// bit 1.
void AddByte(ByteClass& c, uint8_t b) { c[b >> 6] |= uint64_t{1} << (b & 63); }

ByteClass Invert(ByteClass c) {
  for (uint64_t& w : c) w = ~w;
  return c;
}

ByteClass AnyByte() { return Invert(ByteClass{}); }

// An unbounded side makes the sum unbounded. A finite sum that would reach kUnbounded stops one
// short of it, so a huge but limited gap is not taken for an open one.
uint32_t AddBounded(uint32_t a, uint32_t b) {
  if (a == kUnbounded || b == kUnbounded) return kUnbounded;
  const uint64_t sum = uint64_t{a} + b;
  return sum >= kUnbounded ? kUnbounded - 1 : static_cast<uint32_t>(sum);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A recursive descent parser with one cursor, pos_, which error messages quote. It holds only a
// view, so the text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Status Items(std::vector<Item>* items) {
    Status s = ParseItems(/*in_group=*/false, items);
    if (!s.ok()) return s;
    SkipSpace();
    if (pos_ != text_.size()) return Error("unexpected character");
    return Status();
  }

 private:
  Status Error(std::string_view what) const {
    return Status::Error(std::string(what) + " at " + std::to_string(pos_) + " in \"" +
                         std::string(text_) + "\"");
  }

  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Needs two adjacent hex digits and moves pos_ only on success: "4F" gives 4 * 16 + 15 = 79.
  bool HexByte(uint8_t* out) {
    if (pos_ + 1 >= text_.size()) return false;
    const int hi = HexValue(text_[pos_]);
    const int lo = HexValue(text_[pos_ + 1]);
    if (hi < 0 || lo < 0) return false;
    *out = static_cast<uint8_t>(hi * 16 + lo);
    pos_ += 2;
    return true;
  }

  // A quoted ISO-8859-1 string; the XML carries it as UTF-8.
  Status Quoted(std::string* out) {
    // Steps over the opening quote, which the caller has already seen.
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '\'') {
      const uint8_t c = static_cast<uint8_t>(text_[pos_]);
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
        ++pos_;
      } else if ((c & 0xE0) == 0xC0 && pos_ + 1 < text_.size()) {
        // Joins a two-byte UTF-8 sequence: C3 A9 gives (3 << 6) | 0x29 = 0xE9. Code points past
        // 0xFF have no single byte to match.
        const uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<uint8_t>(text_[pos_ + 1]) & 0x3Fu);
        if (cp > 0xFF) return Error("character outside ISO-8859-1");
        out->push_back(static_cast<char>(cp));
        pos_ += 2;
      } else {
        return Error("character outside ISO-8859-1");
      }
    }
    if (pos_ >= text_.size()) return Error("unterminated string");
    ++pos_;
    return Status();
  }

  // One value inside brackets: a hex byte or a one-character string.
  bool Value(uint8_t* out) {
    if (pos_ < text_.size() && text_[pos_] == '\'') {
      // Exactly one byte may stand between the quotes, so 'ab' fails, and so does a non-ASCII
      // character, which takes two bytes here.
      if (pos_ + 2 < text_.size() && text_[pos_ + 2] == '\'') {
        *out = static_cast<uint8_t>(text_[pos_ + 1]);
        pos_ += 3;
        return true;
      }
      return false;
    }
    return HexByte(out);
  }

  // Even when this returns false it may have moved pos_ over spaces; Bracket puts the cursor back.
  bool RangeSeparator() {
    SkipSpace();
    if (pos_ < text_.size() && (text_[pos_] == ':' || text_[pos_] == '-')) {
      ++pos_;
      SkipSpace();
      return true;
    }
    return false;
  }

  // A class or plain bytes join the current run; an inverted sequence becomes an item of its own.
  Status Bracket(std::vector<Item>* items, std::vector<Unit>* run) {
    ++pos_;
    bool invert = false;
    if (pos_ < text_.size() && text_[pos_] == '!') {
      invert = true;
      ++pos_;
    }
    const size_t close = text_.find(']', pos_);
    if (close == std::string_view::npos) return Error("unterminated [");
    const std::string_view inner = text_.substr(pos_, close - pos_);
    // The binary syntax's multi-byte value: [!4001C8...] is "not this
    // sequence", a plain [4001] just the bytes.
    if (inner.size() > 2 && inner.size() % 2 == 0 &&
        inner.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
      // Pairs of digits become literal units, so 4001 gives 0x40 and 0x01. A single pair such as
      // [40] does not get here and is read as a class of one byte.
      std::vector<Unit> bytes;
      for (size_t i = 0; i < inner.size(); i += 2) {
        bytes.push_back(Unit{false, static_cast<uint8_t>(HexValue(inner[i]) * 16 +
                                                         HexValue(inner[i + 1]))});
      }
      pos_ = close + 1;
      if (!invert) {
        run->insert(run->end(), bytes.begin(), bytes.end());
        return Status();
      }
      // Bytes read before the bracket must become an item first, or they would end up after the
      // inverted sequence.
      FlushRun(items, run);
      Item item;
      item.kind = Item::kNotSequence;
      item.units = std::move(bytes);
      items->push_back(std::move(item));
      return Status();
    }
    // The class is the union of everything listed: [30:37 41] holds 0x30 to 0x37 and 0x41.
    ByteClass cls{};
    while (true) {
      SkipSpace();
      if (pos_ >= close) break;
      if (text_[pos_] == '&') {
        ++pos_;
        uint8_t mask;
        if (!HexByte(&mask)) return Error("bad bitmask");
        // A byte belongs when every bit of the mask is set in it: &80 adds 0x80 to 0xFF.
        for (int b = 0; b < 256; ++b) {
          if ((b & mask) == mask) AddByte(cls, static_cast<uint8_t>(b));
        }
        continue;
      }
      // A string adds each of its characters to the class, except a one-character string that
      // starts a range: ['abc'] is three values, while ['a'-'z'] goes on to Value below.
      if (text_[pos_] == '\'' && !(pos_ + 2 < text_.size() && text_[pos_ + 2] == '\'' &&
                                   RangeFollows(pos_ + 3))) {
        std::string chars;
        Status s = Quoted(&chars);
        if (!s.ok()) return s;
        for (char c : chars) AddByte(cls, static_cast<uint8_t>(c));
        continue;
      }
      uint8_t lo;
      if (!Value(&lo)) return Error("bad value in []");
      const size_t before = pos_;
      if (RangeSeparator()) {
        uint8_t hi;
        if (!Value(&hi)) return Error("bad range in []");
        // Bounds may come in either order; 37:30 means the same as 30:37.
        if (hi < lo) std::swap(lo, hi);
        // The counter is an int because a uint8_t would wrap at 0xFF and never pass hi.
        for (int b = lo; b <= hi; ++b) AddByte(cls, static_cast<uint8_t>(b));
      } else {
        pos_ = before;
        AddByte(cls, lo);
      }
    }
    // A value that reads beyond the bracket, such as a quoted ']', leaves pos_ past close and is
    // refused.
    if (pos_ != close) return Error("bad []");
    pos_ = close + 1;
    // Inversion waits until the whole class is gathered: [!&01] collects the odd bytes and so
    // matches the even ones.
    run->push_back(Unit{true, 0, invert ? Invert(cls) : cls});
    return Status();
  }

  // Looks ahead without moving pos_.
  bool RangeFollows(size_t at) const {
    while (at < text_.size() && std::isspace(static_cast<unsigned char>(text_[at]))) ++at;
    return at < text_.size() && (text_[at] == ':' || text_[at] == '-');
  }

  Status Number(uint32_t* out) {
    const size_t start = pos_;
    uint64_t v = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      v = v * 10 + (text_[pos_] - '0');
      // Checked after each digit, so v cannot overflow however long the number is. kUnbounded
      // itself is refused because it marks an open end.
      if (v >= kUnbounded) return Error("gap too large");
      ++pos_;
    }
    if (pos_ == start) return Error("number expected");
    *out = static_cast<uint32_t>(v);
    return Status();
  }

  // {4} gives 4 to 4, {2-4} gives 2 to 4, and {2-*} gives 2 with no upper limit.
  Status Gap(Item* item) {
    ++pos_;
    SkipSpace();
    Status s = Number(&item->gap_min);
    if (!s.ok()) return s;
    item->gap_max = item->gap_min;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == '*') {
        ++pos_;
        item->gap_max = kUnbounded;
      } else {
        s = Number(&item->gap_max);
        if (!s.ok()) return s;
        if (item->gap_max < item->gap_min) return Error("gap range reversed");
      }
      SkipSpace();
    }
    if (pos_ >= text_.size() || text_[pos_] != '}') return Error("unterminated {");
    ++pos_;
    return Status();
  }

  // Closes the current run into one item. An empty run adds nothing, and the clear() makes the
  // moved-from vector usable for the next run.
  static void FlushRun(std::vector<Item>* items, std::vector<Unit>* run) {
    if (run->empty()) return;
    Item item;
    item.units = std::move(*run);
    run->clear();
    items->push_back(std::move(item));
  }

  Status ParseItems(bool in_group, std::vector<Item>* items) {
    std::vector<Unit> run;
    while (true) {
      SkipSpace();
      if (pos_ >= text_.size()) break;
      const char c = text_[pos_];
      if (in_group && (c == '|' || c == ')')) break;
      Status s;
      if (HexValue(c) >= 0) {
        uint8_t b;
        if (!HexByte(&b)) return Error("bad hex byte");
        run.push_back(Unit{false, b});
      } else if (c == '\'') {
        std::string chars;
        s = Quoted(&chars);
        for (char ch : chars) run.push_back(Unit{false, static_cast<uint8_t>(ch)});
      } else if (c == '?') {
        if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '?') return Error("bad ??");
        pos_ += 2;
        run.push_back(Unit{true, 0, AnyByte()});
      } else if (c == '[') {
        s = Bracket(items, &run);
      } else if (c == '(' && !in_group) {
        // Reached only outside a group; a '(' or a gap inside one falls through to the error
        // below.
        FlushRun(items, &run);
        s = Group(items);
      } else if ((c == '{' || c == '*') && !in_group) {
        FlushRun(items, &run);
        Item gap;
        gap.kind = Item::kGap;
        if (c == '*') {
          ++pos_;
          // gap_min stays 0, so '*' also matches no bytes at all.
          gap.gap_max = kUnbounded;
        } else {
          s = Gap(&gap);
        }
        items->push_back(std::move(gap));
      } else {
        return Error("unexpected character");
      }
      if (!s.ok()) return s;
    }
    FlushRun(items, &run);
    return Status();
  }

  Status Group(std::vector<Item>* items) {
    ++pos_;
    Item group;
    group.kind = Item::kGroup;
    while (true) {
      std::vector<Item> inner;
      Status s = ParseItems(/*in_group=*/true, &inner);
      if (!s.ok()) return s;
      std::vector<Unit> units;
      for (Item& i : inner) {
        // Only an inverted sequence can fail this, since ParseItems has already refused gaps and
        // nested groups.
        if (i.kind != Item::kUnits) return Error("only values may stand inside ( )");
        units.insert(units.end(), i.units.begin(), i.units.end());
      }
      if (units.empty()) return Error("empty alternative");
      group.alternatives.push_back(std::move(units));
      if (pos_ >= text_.size()) return Error("unterminated (");
      // ParseItems stopped at '|' or ')', so anything but ')' means another alternative follows.
      if (text_[pos_++] == ')') break;
    }
    items->push_back(std::move(group));
    return Status();
  }

  std::string_view text_;
  size_t pos_ = 0;
};

Alternative ToAlternative(const std::vector<Unit>& units, ClassTable& classes) {
  Alternative alt;
  bool any_class = false;
  for (const Unit& u : units) any_class |= u.is_class;
  for (const Unit& u : units) {
    alt.bytes.push_back(static_cast<char>(u.byte));
    if (any_class) alt.classes.push_back(u.is_class ? classes.Intern(u.cls) + 1 : 0);
  }
  return alt;
}

// Alternatives of one fragment multiply out; past this many the fragment is
// refused rather than bloating the set.
constexpr size_t kMaxExpandedAlternatives = 256;

}  // namespace

ClassTable::ClassTable(std::vector<ByteClass>* classes) : classes_(classes) {
  for (size_t i = 0; i < classes_->size() && i < kMaxClasses; ++i) {
    // Of equal classes already in the vector, the first keeps the index.
    index_.try_emplace((*classes_)[i], static_cast<uint16_t>(i));
  }
  overflowed_ = classes_->size() > kMaxClasses;
}

uint16_t ClassTable::Intern(const ByteClass& c) {
  if (auto it = index_.find(c); it != index_.end()) return it->second;
  if (classes_->size() >= kMaxClasses) {
    overflowed_ = true;
    return 0;
  }
  // The size before the append is the new entry's position, so the map and the vector must grow
  // together.
  const auto index = static_cast<uint16_t>(classes_->size());
  index_.emplace(c, index);
  classes_->push_back(c);
  return index;
}

Status ParseExpression(std::string_view text, ClassTable& classes,
                       std::vector<Segment>* segments) {
  std::vector<Item> items;
  Status s = Parser(text).Items(&items);
  if (!s.ok()) return s;
  segments->clear();
  // Gaps add up until a segment takes them: {2} {3-*} 41 gives 41 a gap from 5 upwards. The first
  // segment carries any leading gap, and a gap after the last segment is not stored.
  uint32_t gap_min = 0;
  uint32_t gap_max = 0;
  for (Item& item : items) {
    if (item.kind == Item::kGap) {
      gap_min = AddBounded(gap_min, item.gap_min);
      gap_max = AddBounded(gap_max, item.gap_max);
      continue;
    }
    Segment seg;
    seg.gap_min = gap_min;
    seg.gap_max = gap_max;
    gap_min = gap_max = 0;
    if (item.kind == Item::kGroup) {
      for (const std::vector<Unit>& units : item.alternatives) {
        seg.alternatives.push_back(ToAlternative(units, classes));
      }
    } else {
      seg.alternatives.push_back(ToAlternative(item.units, classes));
      seg.alternatives.back().negated = item.kind == Item::kNotSequence;
    }
    segments->push_back(std::move(seg));
  }
  // Text made only of gaps ends here too, so after success callers may read the first segment.
  if (segments->empty()) return Status::Error("empty expression \"" + std::string(text) + "\"");
  return Status();
}

Status ParseFragment(std::string_view text, ClassTable& classes,
                     std::vector<Alternative>* alternatives) {
  std::vector<Item> items;
  Status s = Parser(text).Items(&items);
  if (!s.ok()) return s;
  alternatives->clear();
  // An inverted sequence is accepted only when it is the whole fragment.
  if (items.size() == 1 && items[0].kind == Item::kNotSequence) {
    alternatives->push_back(ToAlternative(items[0].units, classes));
    alternatives->back().negated = true;
    return Status();
  }
  // Starts with one empty entry, because extending or multiplying an empty list would give
  // nothing.
  std::vector<std::vector<Unit>> partial(1);
  for (const Item& item : items) {
    if (item.kind == Item::kUnits) {
      for (auto& p : partial) p.insert(p.end(), item.units.begin(), item.units.end());
    } else if (item.kind == Item::kGroup) {
      // Each entry so far is paired with each alternative: (05|06) 00 (07|08) grows from 2 entries
      // to 4. The limit is tested after each group, before the next one multiplies again.
      std::vector<std::vector<Unit>> next;
      for (const auto& p : partial) {
        for (const auto& alt : item.alternatives) {
          next.push_back(p);
          next.back().insert(next.back().end(), alt.begin(), alt.end());
        }
      }
      if (next.size() > kMaxExpandedAlternatives) {
        return Status::Error("too many alternatives in \"" + std::string(text) + "\"");
      }
      partial = std::move(next);
    } else {
      return Status::Error("a fragment cannot hold gaps or inverted sequences: \"" +
                           std::string(text) + "\"");
    }
  }
  for (const auto& p : partial) {
    // Only empty text leaves the starting entry empty.
    if (p.empty()) return Status::Error("empty fragment");
    alternatives->push_back(ToAlternative(p, classes));
  }
  return Status();
}

// Of equally long literals the first wins, and without a single-alternative literal segment the
// answer is 0. The index is cut to 16 bits, so the caller must limit the segment count beforehand.
uint16_t ChooseAnchor(const std::vector<Segment>& segments) {
  uint16_t best = 0;
  size_t best_len = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& seg = segments[i];
    if (seg.alternatives.size() == 1 && seg.alternatives[0].literal() &&
        seg.alternatives[0].size() > best_len) {
      best = static_cast<uint16_t>(i);
      best_len = seg.alternatives[0].size();
    }
  }
  return best;
}

}  // namespace orvane::identification
