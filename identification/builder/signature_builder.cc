#include "identification/builder/signature_builder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "identification/builder/pattern_parser.h"

namespace orvane::identification {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

uint32_t OffsetAttribute(const pugi::xml_node& node, const char* name, uint32_t absent) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return absent;
  return static_cast<uint32_t>(a.as_ullong());
}

Status Fail(const std::string& where, const Status& why) {
  return Status::Error(where + ": " + why.message());
}

// Fragments of one side, grouped by their Position (1 = next to the anchor).
struct FragmentGroup {
  uint32_t min = 0;
  uint32_t max = 0;
  std::vector<Alternative> alternatives;
};

Status ReadFragments(const pugi::xml_node& sub, const char* element, ClassTable& classes,
                     std::vector<FragmentGroup>* groups) {
  std::map<uint32_t, FragmentGroup> by_position;
  for (pugi::xml_node f : sub.children(element)) {
    const uint32_t position = f.attribute("Position").as_uint();
    FragmentGroup& g = by_position[position];
    const uint32_t min = OffsetAttribute(f, "MinOffset", 0);
    const uint32_t max = OffsetAttribute(f, "MaxOffset", min);
    if (!g.alternatives.empty() && (g.min != min || g.max != max)) {
      return Status::Error("fragments at one position with different offsets");
    }
    g.min = min;
    g.max = std::max(min, max);
    std::vector<Alternative> alts;
    Status s = ParseFragment(Trim(f.text().get()), classes, &alts);
    if (!s.ok()) return s;
    g.alternatives.insert(g.alternatives.end(), alts.begin(), alts.end());
  }
  uint32_t expected = 1;
  for (auto& [position, group] : by_position) {
    if (position != expected++) return Status::Error("fragment positions are not 1, 2, ...");
    groups->push_back(std::move(group));
  }
  return Status();
}

// A subsequence: its Sequence (one segment in binary signatures, possibly
// several with gaps in container ones) with the fragments placed around it.
Status ReadSubSequence(const pugi::xml_node& node, ClassTable& classes, SubSequence* sub) {
  std::vector<Segment> middle;
  Status s = ParseExpression(Trim(node.child("Sequence").text().get()), classes, &middle);
  if (!s.ok()) return s;
  std::vector<FragmentGroup> left;
  std::vector<FragmentGroup> right;
  s = ReadFragments(node, "LeftFragment", classes, &left);
  if (s.ok()) s = ReadFragments(node, "RightFragment", classes, &right);
  if (!s.ok()) return s;

  sub->min_offset = OffsetAttribute(node, "SubSeqMinOffset", 0);
  sub->max_offset = OffsetAttribute(node, "SubSeqMaxOffset", kUnbounded);
  // A leading gap of the expression moves where the subsequence may start.
  const uint32_t lead_min = middle[0].gap_min;
  const uint32_t lead_max = middle[0].gap_max;
  middle[0].gap_min = middle[0].gap_max = 0;
  if (left.empty()) {
    sub->min_offset += lead_min;
    sub->max_offset = (sub->max_offset == kUnbounded || lead_max == kUnbounded)
                          ? kUnbounded
                          : sub->max_offset + lead_max;
  }

  // File order: the farthest left fragment first. Each fragment's offsets
  // are its gap to the element on the anchor's side of it.
  sub->segments.clear();
  for (size_t i = left.size(); i-- > 0;) {
    Segment seg;
    seg.alternatives = std::move(left[i].alternatives);
    sub->segments.push_back(std::move(seg));
  }
  for (size_t i = 0; i < left.size(); ++i) {
    const size_t right_neighbour = left.size() - i;  // segment index right of L(i+1)
    if (right_neighbour < left.size()) {
      sub->segments[right_neighbour].gap_min = left[i].min;
      sub->segments[right_neighbour].gap_max = left[i].max;
    }
  }
  const size_t first_middle = sub->segments.size();
  const uint16_t middle_anchor = ChooseAnchor(middle);
  for (Segment& seg : middle) sub->segments.push_back(std::move(seg));
  if (!left.empty()) {
    sub->segments[first_middle].gap_min = left[0].min;
    sub->segments[first_middle].gap_max = left[0].max;
  }
  for (FragmentGroup& g : right) {
    Segment seg;
    seg.gap_min = g.min;
    seg.gap_max = g.max;
    seg.alternatives = std::move(g.alternatives);
    sub->segments.push_back(std::move(seg));
  }
  sub->anchor = static_cast<uint16_t>(first_middle + middle_anchor);
  if (sub->max_offset != kUnbounded && sub->max_offset < sub->min_offset) {
    sub->max_offset = sub->min_offset;
  }
  return Status();
}

// How wide a search a sequence needs: cheap, pinned sequences are tried first
// so most signatures fail before any search.
uint64_t SearchCost(const ByteSequence& seq) {
  if (seq.reference == Reference::kVariable) return uint64_t{1} << 40;
  const SubSequence& first = seq.subsequences[0];
  const uint64_t width = first.max_offset == kUnbounded ? (uint64_t{1} << 36)
                                                         : first.max_offset - first.min_offset;
  return width * 4 + seq.subsequences.size();
}

Status ReadSignature(const pugi::xml_node& node, ClassTable& classes, Signature* sig) {
  sig->id = node.attribute("ID").as_uint();
  for (pugi::xml_node bs : node.children("ByteSequence")) {
    ByteSequence seq;
    const std::string ref = bs.attribute("Reference").as_string();
    seq.reference = ref == "BOFoffset"   ? Reference::kBof
                    : ref == "EOFoffset" ? Reference::kEof
                                         : Reference::kVariable;
    std::vector<std::pair<uint32_t, SubSequence>> subs;
    for (pugi::xml_node sn : bs.children("SubSequence")) {
      SubSequence sub;
      Status s = ReadSubSequence(sn, classes, &sub);
      if (!s.ok()) return s;
      subs.emplace_back(sn.attribute("Position").as_uint(), std::move(sub));
    }
    if (subs.empty()) return Status::Error("byte sequence without subsequences");
    std::stable_sort(subs.begin(), subs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Positions count in file order; an EOF sequence is walked from the end.
    if (seq.reference == Reference::kEof) std::reverse(subs.begin(), subs.end());
    for (auto& [position, sub] : subs) seq.subsequences.push_back(std::move(sub));
    sig->sequences.push_back(std::move(seq));
  }
  if (sig->sequences.empty()) return Status::Error("signature without byte sequences");
  std::stable_sort(sig->sequences.begin(), sig->sequences.end(),
                   [](const ByteSequence& a, const ByteSequence& b) {
                     return SearchCost(a) < SearchCost(b);
                   });
  return Status();
}

Status ReadClasses(const std::string& tsv, std::map<std::string, std::string>* classes) {
  std::istringstream in(tsv);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header) {
      header = false;
      continue;
    }
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return Status::Error("format classes: line without a tab");
    (*classes)[line.substr(0, tab)] = Trim(line.substr(tab + 1));
  }
  return Status();
}

Status ReadBinary(const std::string& xml, const std::map<std::string, std::string>& classes,
                  ClassTable& class_table, SignatureSet* set) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) return Status::Error(std::string("binary signatures: ") + parsed.description());
  const pugi::xml_node root = doc.child("FFSignatureFile");
  std::map<uint32_t, uint32_t> signature_index;
  for (pugi::xml_node n : root.child("InternalSignatureCollection").children("InternalSignature")) {
    Signature sig;
    Status s = ReadSignature(n, class_table, &sig);
    if (!s.ok()) return Fail("internal signature " + std::to_string(sig.id), s);
    signature_index[sig.id] = static_cast<uint32_t>(set->signatures.size());
    set->signatures.push_back(std::move(sig));
  }
  std::map<uint32_t, uint32_t> format_index;
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node n : root.child("FileFormatCollection").children("FileFormat")) {
    format_index[n.attribute("ID").as_uint()] = static_cast<uint32_t>(nodes.size());
    nodes.push_back(n);
  }
  for (pugi::xml_node n : nodes) {
    Format f;
    f.puid = n.attribute("PUID").as_string();
    f.name = n.attribute("Name").as_string();
    f.version = n.attribute("Version").as_string();
    f.mime = n.attribute("MIMEType").as_string();
    if (auto it = classes.find(f.puid); it != classes.end()) f.format_class = it->second;
    for (pugi::xml_node e : n.children("Extension")) f.extensions.push_back(Lower(Trim(e.text().get())));
    for (pugi::xml_node i : n.children("InternalSignatureID")) {
      auto it = signature_index.find(i.text().as_uint());
      if (it == signature_index.end()) return Status::Error(f.puid + ": unknown signature");
      f.signatures.push_back(it->second);
    }
    for (pugi::xml_node p : n.children("HasPriorityOverFileFormatID")) {
      auto it = format_index.find(p.text().as_uint());
      if (it == format_index.end()) return Status::Error(f.puid + ": unknown priority format");
      f.priority_over.push_back(it->second);
    }
    set->formats.push_back(std::move(f));
  }
  return Status();
}

Status ReadContainers(const std::string& xml, ClassTable& class_table, SignatureSet* set) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) return Status::Error(std::string("container signatures: ") + parsed.description());
  const pugi::xml_node root = doc.child("ContainerSignatureMapping");
  std::map<std::string, uint32_t> by_puid;
  for (uint32_t i = 0; i < set->formats.size(); ++i) by_puid.emplace(set->formats[i].puid, i);
  auto type_of = [](std::string_view t, ContainerType* out) {
    if (t == "ZIP") *out = ContainerType::kZip;
    else if (t == "OLE2") *out = ContainerType::kOle2;
    else return false;
    return true;
  };
  std::map<uint32_t, std::vector<uint32_t>> mapped;
  for (pugi::xml_node m : root.child("FileFormatMappings").children("FileFormatMapping")) {
    auto it = by_puid.find(m.attribute("Puid").as_string());
    if (it == by_puid.end()) {
      return Status::Error(std::string("container mapping to unknown ") + m.attribute("Puid").as_string());
    }
    mapped[m.attribute("signatureId").as_uint()].push_back(it->second);
  }
  for (pugi::xml_node c : root.child("ContainerSignatures").children("ContainerSignature")) {
    ContainerSignature sig;
    sig.id = c.attribute("Id").as_uint();
    if (!type_of(c.attribute("ContainerType").as_string(), &sig.type)) {
      return Status::Error("container signature " + std::to_string(sig.id) + ": unknown type");
    }
    for (pugi::xml_node f : c.child("Files").children("File")) {
      ContainerFile file;
      file.path = Trim(f.child("Path").text().get());
      for (pugi::xml_node n :
           f.child("BinarySignatures").child("InternalSignatureCollection").children("InternalSignature")) {
        Signature inner;
        Status s = ReadSignature(n, class_table, &inner);
        if (!s.ok()) return Fail("container signature " + std::to_string(sig.id), s);
        file.signatures.push_back(std::move(inner));
      }
      sig.files.push_back(std::move(file));
    }
    if (sig.files.empty()) continue;
    if (auto it = mapped.find(sig.id); it != mapped.end()) sig.formats = it->second;
    // A signature nothing maps to could never be reported.
    if (sig.formats.empty()) continue;
    set->containers.push_back(std::move(sig));
  }
  for (pugi::xml_node t : root.child("TriggerPuids").children("TriggerPuid")) {
    Trigger trigger;
    if (!type_of(t.attribute("ContainerType").as_string(), &trigger.type)) continue;
    auto it = by_puid.find(t.attribute("Puid").as_string());
    if (it == by_puid.end()) continue;
    trigger.format = it->second;
    set->triggers.push_back(trigger);
  }
  return Status();
}

Status ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("open " + path + ": cannot read");
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return Status();
}


}  // namespace

Result<SignatureSet> BuildSignatureSet(const std::string& binary_xml,
                                       const std::string& container_xml,
                                       const std::string& classes_tsv) {
  SignatureSet set;
  set.binary_source = kBinarySignatureFile;
  set.container_source = kContainerSignatureFile;
  ClassTable class_table(&set.classes);
  std::map<std::string, std::string> classes;
  Status s = ReadClasses(classes_tsv, &classes);
  if (s.ok()) s = ReadBinary(binary_xml, classes, class_table, &set);
  if (s.ok()) s = ReadContainers(container_xml, class_table, &set);
  if (!s.ok()) return s;
  ComputeSpans(&set);
  return set;
}

Result<SignatureSet> BuildSignatureSetFromFolder(const std::string& folder) {
  std::string binary, container, classes;
  Status s = ReadFile(folder + "/" + kBinarySignatureFile, &binary);
  if (s.ok()) s = ReadFile(folder + "/" + kContainerSignatureFile, &container);
  if (s.ok()) s = ReadFile(folder + "/" + kFormatClassesFile, &classes);
  if (!s.ok()) return s;
  return BuildSignatureSet(binary, container, classes);
}

}  // namespace orvane::identification
