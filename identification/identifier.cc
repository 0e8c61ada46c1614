#include "identification/identifier.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "identification/container_matcher.h"
#include "identification/matcher.h"

namespace orvane::identification {
namespace {

// A sequence whose anchor may lie in a stretch wider than this is searched,
// not probed, and so goes through the prefilter.
constexpr uint64_t kProbeWidth = 256;
// Work allowed per signature and per file; see Budget.
constexpr int64_t kSignatureBudget = 1 << 20;
constexpr int64_t kFileBudget = 1 << 25;

uint64_t SearchWidth(const ByteSequence& seq) {
  if (seq.reference == Reference::kVariable) return kUnboundedSpan;
  const SubSequence& sub = seq.subsequences[0];
  if (sub.max_offset == kUnbounded) return kUnboundedSpan;
  const uint64_t lo = seq.reference == Reference::kBof ? sub.left_min : sub.right_min;
  const uint64_t hi = seq.reference == Reference::kBof ? sub.left_max : sub.right_max;
  if (hi == kUnboundedSpan) return kUnboundedSpan;
  return (sub.max_offset - sub.min_offset) + (hi - lo);
}

bool Wide(const ByteSequence& seq, size_t i) {
  if (seq.reference == Reference::kVariable) return true;
  if (i == 0) return SearchWidth(seq) > kProbeWidth;
  const SubSequence& sub = seq.subsequences[i];
  return sub.max_offset == kUnbounded || sub.max_offset - sub.min_offset > kProbeWidth;
}

// Literals that every match of the signature contains, one per subsequence
// that a match must search for: the longest of each.
std::vector<std::string> KeysOf(const Signature& sig) {
  std::vector<std::string> keys;
  for (const ByteSequence& seq : sig.sequences) {
    for (size_t i = 0; i < seq.subsequences.size(); ++i) {
      if (!Wide(seq, i)) continue;
      std::string best;
      for (const Segment& seg : seq.subsequences[i].segments) {
        if (seg.alternatives.size() == 1 && seg.alternatives[0].literal() &&
            seg.alternatives[0].size() > best.size()) {
          best = seg.alternatives[0].bytes;
        }
      }
      if (best.size() >= 2) keys.push_back(best);
    }
  }
  return keys;
}

// How often a byte pair turns up in ordinary files, roughly: runs of zeros,
// spaces and 0xFF are everywhere.
int Commonness(uint8_t a, uint8_t b) {
  auto common = [](uint8_t c) { return c == 0x00 || c == 0x20 || c == 0xFF || c == 0x0A; };
  return 2 * common(a) + 2 * common(b) + (a == b);
}

// The key's rarest pair, which the scan looks up.
uint32_t RarestPair(const std::string& key) {
  uint32_t best = 0;
  int best_score = 1 << 20;
  for (size_t j = 0; j + 1 < key.size(); ++j) {
    const int score = Commonness(static_cast<uint8_t>(key[j]), static_cast<uint8_t>(key[j + 1]));
    if (score < best_score) {
      best = static_cast<uint32_t>(j);
      best_score = score;
    }
  }
  return best;
}

uint32_t Prefix(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

struct Match {
  uint32_t format;
  bool container;
  std::vector<Span> spans;
};

std::string Basis(const Match& m) {
  if (m.container) return kContainerMatch;
  std::string out = "byte match at ";
  for (size_t i = 0; i < m.spans.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(m.spans[i].begin) + ":" + std::to_string(m.spans[i].end - m.spans[i].begin);
  }
  return out;
}

bool Lists(const Format& f, const std::string& ext) {
  return !ext.empty() && std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end();
}

// Drops every match that another match has priority over.
void ApplyPriorities(const SignatureSet& set, std::vector<Match>* matches) {
  std::vector<bool> beaten(set.formats.size(), false);
  for (const Match& m : *matches) {
    for (uint32_t g : set.formats[m.format].priority_over) beaten[g] = true;
  }
  matches->erase(std::remove_if(matches->begin(), matches->end(),
                                [&](const Match& m) { return beaten[m.format]; }),
                 matches->end());
}

// Reused between calls on one thread: a fresh buffer per file would cost a
// map and page faults each time.
thread_local std::vector<uint8_t> head_buffer;
thread_local std::vector<uint8_t> tail_buffer;

Status ReadView(ByteSource& source, FileView* view) {
  uint64_t size = source.Size();
  view->size = size;
  const size_t head = static_cast<size_t>(std::min<uint64_t>(size, 2 * kWindowSize));
  if (head_buffer.size() < head) head_buffer.resize(head);
  size_t got = 0;
  Status s = source.ReadAt(0, head, head_buffer.data(), &got);
  if (got < head) view->size = size = got;  // shrank, or an error cut it short
  if (size <= 2 * kWindowSize) {
    *view = WholeView(head_buffer.data(), size);
    return s;
  }
  view->head = Window{head_buffer.data(), 0, kWindowSize};
  if (tail_buffer.size() < kWindowSize) tail_buffer.resize(kWindowSize);
  Status t = source.ReadAt(size - kWindowSize, kWindowSize, tail_buffer.data(), &got);
  if (got < kWindowSize) {
    view->tail = Window{tail_buffer.data(), size - kWindowSize, size - kWindowSize};
    return t.ok() ? Status::Error("unexpected end of data") : t;
  }
  view->tail = Window{tail_buffer.data(), size - kWindowSize, size};
  return s.ok() ? t : s;
}

}  // namespace

std::string ExtensionOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

Identifier::Identifier(SignatureSet set, Prefilter prefilter)
    : set_(std::move(set)), prefilter_(prefilter == Prefilter::kOn) {
  BuildPrefilter();
}

std::unique_ptr<Identifier> Identifier::FromSet(SignatureSet set, Prefilter prefilter) {
  return std::unique_ptr<Identifier>(new Identifier(std::move(set), prefilter));
}

Result<std::unique_ptr<Identifier>> Identifier::Load(std::string_view blob, Prefilter prefilter) {
  Result<SignatureSet> set = DecodeSignatureSet(blob);
  if (!set.ok()) return set.status();
  return FromSet(std::move(set).value(), prefilter);
}

const std::vector<std::string>& Identifier::FieldNames() {
  static const std::vector<std::string> names = {"namespace", "id",   "format", "version",
                                                 "mime",      "class", "basis", "warning"};
  return names;
}

std::string Identifier::SignatureDetails() const {
  return set_.binary_source + "; " + set_.container_source;
}

void Identifier::BuildPrefilter() {
  formats_of_signature_.assign(set_.signatures.size(), {});
  for (uint32_t f = 0; f < set_.formats.size(); ++f) {
    for (uint32_t s : set_.formats[f].signatures) formats_of_signature_[s].push_back(f);
  }
  is_trigger_.assign(set_.formats.size(), false);
  for (const Trigger& t : set_.triggers) is_trigger_[t.format] = true;
  for (uint32_t f = 0; f < set_.formats.size(); ++f) {
    for (const std::string& ext : set_.formats[f].extensions) {
      std::vector<uint32_t>& listing = formats_by_extension_[ext];
      if (listing.empty() || listing.back() != f) listing.push_back(f);  // listed twice, added once
    }
  }

  signature_keys_start_.assign(1, 0);
  std::map<std::string, uint32_t> key_index;
  for (const Signature& sig : set_.signatures) {
    for (const std::string& key : KeysOf(sig)) {
      // A key made only of common pairs would be looked up at nearly every
      // byte of some files; leaving it out only filters less.
      const uint32_t pair = RarestPair(key);
      if (Commonness(static_cast<uint8_t>(key[pair]), static_cast<uint8_t>(key[pair + 1])) >= 4) {
        continue;
      }
      auto [it, added] = key_index.try_emplace(key, static_cast<uint32_t>(keys_.size()));
      if (added) {
        keys_.push_back(key);
        key_offsets_.push_back(RarestPair(key));
      }
      signature_keys_.push_back(it->second);
    }
    signature_keys_start_.push_back(static_cast<uint32_t>(signature_keys_.size()));
  }
  key_bitmap_.assign(65536 / 64, 0);
  std::vector<std::vector<uint32_t>> buckets(65536);
  for (uint32_t k = 0; k < keys_.size(); ++k) {
    const uint32_t p = Prefix(reinterpret_cast<const uint8_t*>(keys_[k].data()) + key_offsets_[k]);
    key_bitmap_[p >> 6] |= uint64_t{1} << (p & 63);
    buckets[p].push_back(k);
  }
  bucket_start_.assign(65537, 0);
  for (uint32_t p = 0; p < 65536; ++p) {
    bucket_start_[p + 1] = bucket_start_[p] + static_cast<uint32_t>(buckets[p].size());
    bucket_keys_.insert(bucket_keys_.end(), buckets[p].begin(), buckets[p].end());
  }
}

IdentifyResult Identifier::Identify(ByteSource& source, std::string_view name,
                                    std::string_view mime_hint) const {
  IdentifyResult result;
  FileView view;
  result.error = ReadView(source, &view);

  // Which keys occur in the windows.
  std::vector<bool> key_found(keys_.size(), false);
  auto scan = [&](const Window& w) {
    const uint8_t* p = w.data;
    const size_t n = static_cast<size_t>(w.end - w.begin);
    for (size_t i = 0; i + 1 < n; ++i) {
      const uint32_t v = Prefix(p + i);
      if (!((key_bitmap_[v >> 6] >> (v & 63)) & 1)) continue;
      for (uint32_t b = bucket_start_[v]; b < bucket_start_[v + 1]; ++b) {
        const uint32_t k = bucket_keys_[b];
        const std::string& key = keys_[k];
        const size_t at = i - key_offsets_[k];  // wraps when the key would start before p
        if (at < n && key.size() <= n - at && std::memcmp(p + at, key.data(), key.size()) == 0) {
          key_found[k] = true;
        }
      }
    }
  };
  scan(view.head);
  if (!view.whole()) scan(view.tail);

  std::vector<Match> matches;
  std::vector<bool> matched(set_.formats.size(), false);
  Budget file_budget(kFileBudget);
  for (uint32_t s = 0; s < set_.signatures.size() && !file_budget.exhausted(); ++s) {
    bool keys_present = true;
    for (uint32_t k = signature_keys_start_[s]; prefilter_ && k < signature_keys_start_[s + 1]; ++k) {
      keys_present &= key_found[signature_keys_[k]];
    }
    if (!keys_present) continue;
    bool needed = false;
    for (uint32_t f : formats_of_signature_[s]) needed |= !matched[f];
    if (!needed) continue;
    Budget budget(kSignatureBudget);
    std::vector<Span> spans;
    const bool hit = MatchSignature(set_, set_.signatures[s], view, budget, &spans);
    file_budget.Spend(kSignatureBudget - std::max<int64_t>(0, budget.remaining()));
    if (!hit) continue;
    for (uint32_t f : formats_of_signature_[s]) {
      if (matched[f]) continue;
      matched[f] = true;
      matches.push_back(Match{f, false, spans});
    }
  }
  std::sort(matches.begin(), matches.end(),
            [](const Match& a, const Match& b) { return a.format < b.format; });

  // Containers: a trigger format among the byte matches opens the container;
  // what its files identify replaces the generic container formats.
  bool zip = false, ole2 = false;
  for (const Match& m : matches) {
    if (!is_trigger_[m.format]) continue;
    for (const Trigger& t : set_.triggers) {
      if (t.format != m.format) continue;
      (t.type == ContainerType::kZip ? zip : ole2) = true;
    }
  }
  ApplyPriorities(set_, &matches);
  std::vector<Match> container_matches;
  for (ContainerType type : {ContainerType::kZip, ContainerType::kOle2}) {
    if (!(type == ContainerType::kZip ? zip : ole2)) continue;
    // A container that cannot be read is answered by its bytes alone.
    const Result<std::vector<uint32_t>> formats = MatchContainer(set_, type, source);
    if (!formats.ok()) continue;
    for (uint32_t f : formats.value()) container_matches.push_back(Match{f, true, {}});
  }
  if (!container_matches.empty()) {
    for (const Match& m : matches) {
      if (is_trigger_[m.format]) continue;
      const bool dup = std::any_of(container_matches.begin(), container_matches.end(),
                                   [&](const Match& c) { return c.format == m.format; });
      if (!dup) container_matches.push_back(m);
    }
    // Across both kinds: an ODF 1.2 container match must remove the ODF 1.1
    // byte match PRONOM ranks it above, as it removes the 1.1 container match.
    ApplyPriorities(set_, &container_matches);
    matches = std::move(container_matches);
  }

  const std::string ext = ExtensionOf(name);
  // Content evidence first; among it, formats that also list the extension.
  std::stable_sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
    return Lists(set_.formats[a.format], ext) > Lists(set_.formats[b.format], ext);
  });
  auto add = [&](const Format& f, std::string basis, std::string warning) {
    result.identifications.push_back(
        {"pronom", f.puid, f.name, f.version, f.mime, f.format_class, std::move(basis),
         std::move(warning)});
  };
  for (const Match& m : matches) {
    const Format& f = set_.formats[m.format];
    std::string basis = Basis(m);
    std::string warning;
    if (Lists(f, ext)) {
      basis += "; extension match " + ext;
    } else if (!f.extensions.empty()) {
      warning = kExtensionMismatch;
    }
    add(f, std::move(basis), std::move(warning));
  }
  if (matches.empty() && !ext.empty()) {
    if (const auto listing = formats_by_extension_.find(ext); listing != formats_by_extension_.end()) {
      for (uint32_t f : listing->second) add(set_.formats[f], "extension match " + ext, kExtensionOnly);
    }
  }
  if (result.identifications.empty()) {
    result.identifications.push_back({"pronom", kUnknownId, "", "", "", "", "", kNoMatch});
  }
  return result;
}

}  // namespace orvane::identification
