/*
 * Compiles the binary signature XML, the container signature XML and a table of format classes
 * into one SignatureSet. BuildSignatureSet reads the class table first, then the binary file, then
 * the container file, whose mappings look up formats the binary file put in the set. Both XML
 * readers use ReadSignature, which goes down through ReadSubSequence and ReadFragments to the
 * pattern parser, and they share one ClassTable over the set's classes. The first error ends the
 * build with a file name and usually a line, while unknown elements, attributes and container
 * types are skipped with a warning.
 */
#include "identification/builder/signature_builder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

namespace orvane::identification {
namespace {

std::string Lower(std::string s) {
  // The cast matters: tolower on a negative char is undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Text of nothing but white space gives an empty string, which callers test for.
std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The elements of each file and the attributes each may carry. Anything else
// is skipped with a warning, so that a later release that adds to the
// format still loads. Namespace declarations are always known.
using Vocabulary = std::map<std::string_view, std::set<std::string_view>>;

const Vocabulary& BinaryVocabulary() {
  // Built once on first use; the views point at string literals, which last as long as the
  // program.
  static const Vocabulary v = {
      {"FFSignatureFile", {"DateCreated", "Version"}},
      {"InternalSignatureCollection", {}},
      {"InternalSignature", {"ID", "Specificity"}},
      {"ByteSequence", {"Reference", "Endianness"}},
      {"SubSequence", {"MinFragLength", "Position", "SubSeqMaxOffset", "SubSeqMinOffset"}},
      {"Sequence", {}},
      {"DefaultShift", {}},
      {"Shift", {"Byte"}},
      {"LeftFragment", {"MaxOffset", "MinOffset", "Position"}},
      {"RightFragment", {"MaxOffset", "MinOffset", "Position"}},
      {"FileFormatCollection", {}},
      {"FileFormat", {"ID", "MIMEType", "Name", "PUID", "Version"}},
      {"InternalSignatureID", {}},
      {"Extension", {}},
      {"HasPriorityOverFileFormatID", {}},
  };
  return v;
}

const Vocabulary& ContainerVocabulary() {
  static const Vocabulary v = [] {
    Vocabulary c = {
        {"ContainerSignatureMapping", {"schemaVersion", "signatureVersion"}},
        {"ContainerSignatures", {}},
        {"ContainerSignature", {"ContainerType", "Id"}},
        {"Description", {}},
        {"Files", {}},
        {"File", {}},
        {"Path", {}},
        {"BinarySignatures", {}},
        {"FileFormatMappings", {}},
        {"FileFormatMapping", {"Puid", "signatureId"}},
        {"TriggerPuids", {}},
        {"TriggerPuid", {"ContainerType", "Puid"}},
    };
    // The files inside a container carry binary signatures.
    for (const auto& [element, attributes] : BinaryVocabulary()) c.emplace(element, attributes);
    return c;
  }();
  return v;
}

// A parsed file with what its messages need: its name and line numbers.
class XmlFile {
 public:
  // Keeps a reference, so the SignatureXml must outlive this object.
  explicit XmlFile(const SignatureXml& file) : file_(file) {}

  // The node given back points into doc_, so it is usable only while this XmlFile exists.
  Status Parse(const char* root_name, const char* kind, pugi::xml_node* root) {
    const pugi::xml_parse_result parsed = doc_.load_buffer(file_.text.data(), file_.text.size());
    if (!parsed) {
      return Status::Error(file_.name + ": line " + std::to_string(LineAt(parsed.offset)) +
                           ": not well-formed XML: " + parsed.description());
    }
    *root = doc_.child(root_name);
    // Well-formed XML with another top element ends here, for example when the two signature files
    // are swapped.
    if (!*root) {
      return Status::Error(file_.name + ": not a PRONOM " + kind + " file (no " + root_name +
                           " element)");
    }
    return Status();
  }

  // "NAME: line N: what".
  Status Error(const pugi::xml_node& at, const std::string& what) const {
    return Status::Error(Where(at) + ": " + what);
  }
  std::string Where(const pugi::xml_node& at) const {
    return file_.name + ": line " + std::to_string(LineAt(at.offset_debug()));
  }
  const std::string& name() const { return file_.name; }

  // A whole number attribute, absent as `absent`. Offsets past 32 bits
  // are no real signature's, and text where a number belongs is refused
  // rather than read as 0.
  Status Number(const pugi::xml_node& node, const char* attribute, uint32_t absent,
                uint32_t* out) const {
    const pugi::xml_attribute a = node.attribute(attribute);
    // Only a missing attribute takes the default; one that is present but empty goes to NumberText
    // and is refused.
    if (!a) {
      *out = absent;
      return Status();
    }
    return NumberText(node, a.value(), attribute, out);
  }

  Status NumberText(const pugi::xml_node& node, std::string_view text, std::string_view what,
                    uint32_t* out) const {
    const std::string trimmed = Trim(text);
    uint64_t v = 0;
    // The order of these tests matters. At most ten characters, all digits, means stoull can
    // neither throw nor overflow, and only then is the value compared. kUnbounded itself is
    // refused because it stands for "no limit".
    if (trimmed.empty() || trimmed.size() > 10 ||
        trimmed.find_first_not_of("0123456789") != std::string::npos ||
        (v = std::stoull(trimmed)) >= kUnbounded) {
      return Error(node, std::string(what) + " \"" + std::string(text) +
                             "\" is not a whole number below 4294967295");
    }
    *out = static_cast<uint32_t>(v);
    return Status();
  }

  // One warning for every element and attribute of the file that
  // `known` lacks, wherever they stand.
  void WarnUnknown(const Vocabulary& known, LoadWarnings* warnings) const {
    // A set, so a name met a thousand times is listed once, and in sorted order.
    std::set<std::string> unknown;
    std::vector<pugi::xml_node> stack = {doc_.document_element()};
    while (!stack.empty()) {
      const pugi::xml_node n = stack.back();
      stack.pop_back();
      const auto element = known.find(n.name());
      if (element == known.end()) {
        unknown.insert(std::string("<") + n.name() + ">");
        continue;  // what it holds is skipped with it
      }
      for (const pugi::xml_attribute& a : n.attributes()) {
        const std::string_view name = a.name();
        // Namespace declarations and any attribute with a prefix pass without a warning.
        if (name.substr(0, 5) == "xmlns" || name.find(':') != std::string_view::npos) continue;
        if (element->second.count(name) == 0) {
          unknown.insert(std::string(name) + " of <" + n.name() + ">");
        }
      }
      for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
        // Text and comments are left out; only elements have names to look up.
        if (c.type() == pugi::node_element) stack.push_back(c);
      }
    }
    if (unknown.empty() || warnings == nullptr) return;
    std::string line = file_.name + ": skipped what this version does not know:";
    size_t listed = 0;
    for (const std::string& u : unknown) {
      // Lists the first ten names and counts the rest: 13 unknown names give ten and "and 3 more".
      if (listed++ == 10) {
        line += " and " + std::to_string(unknown.size() - 10) + " more";
        break;
      }
      // listed has already been raised, so it is 1 for the first name, which gets a space instead
      // of a comma.
      line += (listed > 1 ? ", " : " ") + u;
    }
    warnings->push_back(std::move(line));
  }

 private:
  // Counts the newlines before the offset, from 1; a negative offset gives 0 and one past the end
  // counts the whole text. It scans from the start on every call, which is fine for messages but
  // not for a loop over nodes.
  size_t LineAt(ptrdiff_t offset) const {
    if (offset < 0) return 0;
    const size_t end = std::min(file_.text.size(), static_cast<size_t>(offset));
    return 1 + static_cast<size_t>(std::count(file_.text.begin(),
                                              file_.text.begin() + static_cast<ptrdiff_t>(end), '\n'));
  }

  const SignatureXml& file_;
  pugi::xml_document doc_;
};

// Fragments of one side, grouped by their Position (1 = next to the anchor).
struct FragmentGroup {
  // Both bounds hold for all alternatives of the group.
  uint32_t min = 0;
  uint32_t max = 0;
  std::vector<Alternative> alternatives;
};

Status ReadFragments(const XmlFile& file, const pugi::xml_node& sub, const char* element,
                     ClassTable& classes, std::vector<FragmentGroup>* groups) {
  // Fragments with the same Position become alternatives of one group, and the map puts the groups
  // in order, so groups[i] holds Position i + 1.
  std::map<uint32_t, FragmentGroup> by_position;
  for (pugi::xml_node f : sub.children(element)) {
    uint32_t position = 0, min = 0, max = 0;
    Status s = file.Number(f, "Position", 0, &position);
    if (s.ok()) s = file.Number(f, "MinOffset", 0, &min);
    // Without a MaxOffset the fragment lies at exactly MinOffset.
    if (s.ok()) s = file.Number(f, "MaxOffset", min, &max);
    if (!s.ok()) return s;
    FragmentGroup& g = by_position[position];
    // A group that already has alternatives has its offsets fixed, as one segment can carry only
    // one gap.
    if (!g.alternatives.empty() && (g.min != min || g.max != max)) {
      return file.Error(f, "fragments at one position with different offsets");
    }
    g.min = min;
    // A maximum below the minimum is raised to it, so 4 and 2 become 4 to 4.
    g.max = std::max(min, max);
    std::vector<Alternative> alts;
    s = ParseFragment(Trim(f.text().get()), classes, &alts);
    if (!s.ok()) return file.Error(f, s.message());
    g.alternatives.insert(g.alternatives.end(), alts.begin(), alts.end());
  }
  uint32_t expected = 1;
  for (auto& [position, group] : by_position) {
    // Positions must run from 1 without holes. A fragment with no Position was read as 0 and fails
    // here too.
    if (position != expected++) return file.Error(sub, "fragment positions are not 1, 2, ...");
    groups->push_back(std::move(group));
  }
  return Status();
}

// A subsequence: its Sequence (one segment in binary signatures, possibly
// several with gaps in container ones) with the fragments placed around it.
Status ReadSubSequence(const XmlFile& file, const pugi::xml_node& node, ClassTable& classes,
                       SubSequence* sub) {
  // Never empty after the check below, because ParseExpression refuses text without a segment, a
  // missing Sequence included; that is what makes middle[0] valid further down.
  std::vector<Segment> middle;
  Status s = ParseExpression(Trim(node.child("Sequence").text().get()), classes, &middle);
  if (!s.ok()) return file.Error(node, s.message());
  std::vector<FragmentGroup> left;
  std::vector<FragmentGroup> right;
  s = ReadFragments(file, node, "LeftFragment", classes, &left);
  if (s.ok()) s = ReadFragments(file, node, "RightFragment", classes, &right);
  if (s.ok()) s = file.Number(node, "SubSeqMinOffset", 0, &sub->min_offset);
  // Without a SubSeqMaxOffset the start has no upper limit.
  if (s.ok()) s = file.Number(node, "SubSeqMaxOffset", kUnbounded, &sub->max_offset);
  if (!s.ok()) return s;
  // The anchor is a 16-bit index into the segments.
  if (middle.size() + left.size() + right.size() > 0xFFFF) {
    return file.Error(node, "more than 65535 segments in one subsequence");
  }

  // A leading gap of the expression moves where the subsequence may start.
  const uint32_t lead_min = middle[0].gap_min;
  const uint32_t lead_max = middle[0].gap_max;
  middle[0].gap_min = middle[0].gap_max = 0;
  // Without left fragments the expression comes first, so its leading gap adds to the offsets: 4
  // to 8 with a gap {2-6} becomes 6 to 14. A minimum too large is held just below kUnbounded, and
  // a maximum too large becomes unbounded.
  if (left.empty()) {
    const uint64_t min = uint64_t{sub->min_offset} + lead_min;
    sub->min_offset = min >= kUnbounded ? kUnbounded - 1 : static_cast<uint32_t>(min);
    const uint64_t max = uint64_t{sub->max_offset} + lead_max;
    sub->max_offset = (sub->max_offset == kUnbounded || lead_max == kUnbounded || max >= kUnbounded)
                          ? kUnbounded
                          : static_cast<uint32_t>(max);
  }

  // File order: the farthest left fragment first. Each fragment's offsets
  // are its gap to the element on the anchor's side of it.
  sub->segments.clear();
  // Counts down through an unsigned index; the test comes before the decrement takes effect, so
  // the loop ends after 0.
  for (size_t i = left.size(); i-- > 0;) {
    Segment seg;
    seg.alternatives = std::move(left[i].alternatives);
    sub->segments.push_back(std::move(seg));
  }
  // A segment stores the gap before it, while a left fragment's offsets describe the gap after it,
  // so they move one segment to the right. With three left fragments the order is L3, L2, L1: L2's
  // offsets go to segment 2, which is L1, and L3's to segment 1, which is L2. L1's belong to the
  // middle, which is not there yet.
  for (size_t i = 0; i < left.size(); ++i) {
    const size_t right_neighbour = left.size() - i;  // segment index right of L(i+1)
    if (right_neighbour < left.size()) {
      sub->segments[right_neighbour].gap_min = left[i].min;
      sub->segments[right_neighbour].gap_max = left[i].max;
    }
  }
  const size_t first_middle = sub->segments.size();
  // Must run before the loop below moves the segments out. Only the Sequence is offered, so a
  // fragment never becomes the anchor.
  const uint16_t middle_anchor = ChooseAnchor(middle);
  for (Segment& seg : middle) sub->segments.push_back(std::move(seg));
  if (!left.empty()) {
    // L1's offsets, left over from the loop above, are the gap before the Sequence.
    sub->segments[first_middle].gap_min = left[0].min;
    sub->segments[first_middle].gap_max = left[0].max;
  }
  for (FragmentGroup& g : right) {
    Segment seg;
    // A right fragment's offsets already describe the gap before it, so they are stored unshifted.
    seg.gap_min = g.min;
    seg.gap_max = g.max;
    seg.alternatives = std::move(g.alternatives);
    sub->segments.push_back(std::move(seg));
  }
  // The anchor was counted within the Sequence and shifts by the left fragments before it: two of
  // them and a middle anchor of 1 give 3.
  sub->anchor = static_cast<uint16_t>(first_middle + middle_anchor);
  // Keeps max_offset at or above min_offset, which SearchCost relies on when it subtracts them.
  if (sub->max_offset != kUnbounded && sub->max_offset < sub->min_offset) {
    sub->max_offset = sub->min_offset;
  }
  return Status();
}

// How wide a search a sequence needs: cheap, pinned sequences are tried first
// so most signatures fail before any search.
uint64_t SearchCost(const ByteSequence& seq) {
  // Ranks variable sequences last at 2^40 and those with an open first offset before them at about
  // 2^38. Bounded ones come first, as a width below 2^32 times 4 stays under 2^34.
  if (seq.reference == Reference::kVariable) return uint64_t{1} << 40;
  const SubSequence& first = seq.subsequences[0];
  const uint64_t width = first.max_offset == kUnbounded ? (uint64_t{1} << 36)
                                                         : first.max_offset - first.min_offset;
  // One byte of width weighs as much as four subsequences: a fixed offset with one subsequence
  // costs 1, a width of 10 with two costs 42.
  return width * 4 + seq.subsequences.size();
}

Status ReadSignature(const XmlFile& file, const pugi::xml_node& node, ClassTable& classes,
                     Signature* sig) {
  // Read first, so that callers can name the signature when something later in it fails.
  Status s = file.Number(node, "ID", 0, &sig->id);
  if (!s.ok()) return s;
  for (pugi::xml_node bs : node.children("ByteSequence")) {
    ByteSequence seq;
    const std::string ref = bs.attribute("Reference").as_string();
    // Any other value, or no Reference at all, is taken as variable.
    seq.reference = ref == "BOFoffset"   ? Reference::kBof
                    : ref == "EOFoffset" ? Reference::kEof
                                         : Reference::kVariable;
    std::vector<std::pair<uint32_t, SubSequence>> subs;
    for (pugi::xml_node sn : bs.children("SubSequence")) {
      SubSequence sub;
      uint32_t position = 0;
      s = file.Number(sn, "Position", 0, &position);
      if (s.ok()) s = ReadSubSequence(file, sn, classes, &sub);
      if (!s.ok()) return s;
      subs.emplace_back(position, std::move(sub));
    }
    if (subs.empty()) return file.Error(bs, "byte sequence without subsequences");
    // Subsequences are put in Position order; equal or missing positions keep their order in the
    // file.
    std::stable_sort(subs.begin(), subs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Positions count in file order; an EOF sequence is walked from the end.
    if (seq.reference == Reference::kEof) std::reverse(subs.begin(), subs.end());
    for (auto& [position, sub] : subs) seq.subsequences.push_back(std::move(sub));
    sig->sequences.push_back(std::move(seq));
  }
  if (sig->sequences.empty()) return file.Error(node, "signature without byte sequences");
  // A full table answers every new class with index 0, which would name the wrong class, so no
  // signature is accepted once that has happened.
  if (classes.overflowed()) return file.Error(node, "more than 65534 distinct byte classes");
  // The cheapest sequence goes first; a stable sort keeps file order between equal costs, so the
  // output is repeatable.
  std::stable_sort(sig->sequences.begin(), sig->sequences.end(),
                   [](const ByteSequence& a, const ByteSequence& b) {
                     return SearchCost(a) < SearchCost(b);
                   });
  return Status();
}

// Messages from below start with "NAME: line N: "; what they happened in
// goes after the line.
std::string Within(const std::string& what, const Status& why) {
  const std::string& m = why.message();
  const size_t line = m.find(": line ");
  const size_t after = line == std::string::npos ? std::string::npos : m.find(": ", line + 7);
  if (after == std::string::npos) return what + ": " + m;
  return m.substr(0, after) + ": " + what + m.substr(after);
}

std::string SignatureLabel(uint32_t id) { return "internal signature " + std::to_string(id); }

// The match is exact, case included. On false the output is untouched and callers skip the
// element.
bool TypeOf(std::string_view t, ContainerType* out) {
  if (t == "ZIP") {
    *out = ContainerType::kZip;
  } else if (t == "OLE2") {
    *out = ContainerType::kOle2;
  } else {
    return false;
  }
  return true;
}

Status ReadFile(const std::string& path, std::string* out) {
  // Binary mode keeps the bytes as stored, so parser offsets and line counts fit the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("open " + path + ": cannot read");
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return Status();
}

}  // namespace

// Takes PUID, tab, class on each line after a header. The PUID is not trimmed, so it must match
// the format's exactly, and a repeated PUID keeps its last class.
Status ReadFormatClasses(const std::string& tsv, FormatClasses* classes) {
  std::istringstream in(tsv);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CRLF file, which would keep a blank line from
    // looking empty.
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

Status ReadBinarySignatures(const SignatureXml& xml, const FormatClasses& classes,
                            ClassTable& table, SignatureSet* set, LoadWarnings* warnings) {
  XmlFile file(xml);
  pugi::xml_node root;
  Status s = file.Parse("FFSignatureFile", "binary signature", &root);
  if (!s.ok()) return s;
  file.WarnUnknown(BinaryVocabulary(), warnings);
  set->binary_source = BaseName(xml.name);
  const std::string version = Trim(root.attribute("Version").as_string());
  // The Version attribute wins, so Version="9" gives "V9"; the file name is used only when it is
  // missing or blank.
  set->binary_release = version.empty() ? BinaryReleaseOfName(set->binary_source) : "V" + version;

  // The set links by position, not by file ID, so signatures are read first and this map turns
  // each ID into its index in set->signatures.
  std::map<uint32_t, uint32_t> signature_index;
  for (pugi::xml_node n : root.child("InternalSignatureCollection").children("InternalSignature")) {
    Signature sig;
    s = ReadSignature(file, n, table, &sig);
    if (!s.ok()) return Status::Error(Within(SignatureLabel(sig.id), s));
    // The size is taken before the push below, which makes it the index the signature will get.
    if (!signature_index.emplace(sig.id, static_cast<uint32_t>(set->signatures.size())).second) {
      return file.Error(n, "internal signature " + std::to_string(sig.id) + " is defined twice");
    }
    set->signatures.push_back(std::move(sig));
  }
  // A separate first pass numbers all formats, because one may claim priority over another further
  // down. The numbers start at 0, so set->formats must be empty on entry.
  std::map<uint32_t, uint32_t> format_index;
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node n : root.child("FileFormatCollection").children("FileFormat")) {
    uint32_t id = 0;
    s = file.Number(n, "ID", 0, &id);
    if (!s.ok()) return s;
    if (!format_index.emplace(id, static_cast<uint32_t>(nodes.size())).second) {
      return file.Error(n, "file format " + std::to_string(id) + " is defined twice");
    }
    nodes.push_back(n);
  }
  for (pugi::xml_node n : nodes) {
    Format f;
    f.puid = Trim(n.attribute("PUID").as_string());
    if (f.puid.empty()) return file.Error(n, "file format without a PUID");
    f.name = n.attribute("Name").as_string();
    f.version = n.attribute("Version").as_string();
    f.mime = n.attribute("MIMEType").as_string();
    if (auto it = classes.find(f.puid); it != classes.end()) f.format_class = it->second;
    // Extensions are stored in lower case, whatever the file has.
    for (pugi::xml_node e : n.children("Extension")) f.extensions.push_back(Lower(Trim(e.text().get())));
    for (pugi::xml_node i : n.children("InternalSignatureID")) {
      uint32_t id = 0;
      s = file.NumberText(i, i.text().get(), "InternalSignatureID", &id);
      if (!s.ok()) return s;
      // A reference to an ID the file does not define fails the build, as there is no index to
      // store for it.
      auto it = signature_index.find(id);
      if (it == signature_index.end()) {
        return file.Error(i, f.puid + ": internal signature " + std::to_string(id) +
                                 " is not in the file");
      }
      f.signatures.push_back(it->second);
    }
    for (pugi::xml_node p : n.children("HasPriorityOverFileFormatID")) {
      uint32_t id = 0;
      s = file.NumberText(p, p.text().get(), "HasPriorityOverFileFormatID", &id);
      if (!s.ok()) return s;
      auto it = format_index.find(id);
      if (it == format_index.end()) {
        return file.Error(p, f.puid + ": file format " + std::to_string(id) +
                                 ", which it has priority over, is not in the file");
      }
      // Stores a position in set->formats, so formats may only be appended after this, never
      // reordered.
      f.priority_over.push_back(it->second);
    }
    set->formats.push_back(std::move(f));
  }
  return Status();
}

Status ReadContainerSignatures(const SignatureXml& xml, const FormatClasses& classes,
                               ClassTable& table, SignatureSet* set, LoadWarnings* warnings) {
  XmlFile file(xml);
  pugi::xml_node root;
  Status s = file.Parse("ContainerSignatureMapping", "container signature", &root);
  if (!s.ok()) return s;
  // The vocabulary includes the binary elements, since files inside a container carry signatures
  // of that form.
  file.WarnUnknown(ContainerVocabulary(), warnings);
  set->container_source = BaseName(xml.name);
  // The name of the file comes first here and the attribute second, the reverse of the binary
  // reader.
  set->container_release = ContainerReleaseOfName(set->container_source);
  if (set->container_release.empty()) {
    const std::string version = Trim(root.attribute("signatureVersion").as_string());
    if (!version.empty()) set->container_release = "version " + version;
  }

  std::map<std::string, uint32_t, std::less<>> by_puid;
  // If two formats share a PUID, the first is the one that mappings and triggers reach.
  for (uint32_t i = 0; i < set->formats.size(); ++i) by_puid.emplace(set->formats[i].puid, i);
  std::vector<std::string> added;
  // A container answer the binary part has no format for still names its
  // PUID, as a format of its own.
  auto format_of = [&](const std::string& puid) {
    // The index given is the size before the push below, so a new format must be appended at once
    // for it to be right.
    auto [it, is_new] = by_puid.emplace(puid, static_cast<uint32_t>(set->formats.size()));
    if (is_new) {
      Format f;
      f.puid = puid;
      if (auto c = classes.find(puid); c != classes.end()) f.format_class = c->second;
      set->formats.push_back(std::move(f));
      added.push_back(puid);
    }
    return it->second;
  };

  // All IDs are gathered before the mappings are read, including those of types skipped later, so
  // a mapping to a skipped signature is no error.
  std::set<uint32_t> signature_ids;
  for (pugi::xml_node c : root.child("ContainerSignatures").children("ContainerSignature")) {
    uint32_t id = 0;
    s = file.Number(c, "Id", 0, &id);
    if (!s.ok()) return s;
    if (!signature_ids.insert(id).second) {
      return file.Error(c, "container signature " + std::to_string(id) + " is defined twice");
    }
  }
  // One signature may map to several formats, and their order in the file is kept.
  std::map<uint32_t, std::vector<uint32_t>> mapped;
  for (pugi::xml_node m : root.child("FileFormatMappings").children("FileFormatMapping")) {
    uint32_t id = 0;
    s = file.Number(m, "signatureId", 0, &id);
    if (!s.ok()) return s;
    const std::string puid = Trim(m.attribute("Puid").as_string());
    if (puid.empty()) return file.Error(m, "format mapping without a PUID");
    if (signature_ids.count(id) == 0) {
      return file.Error(m, "format mapping of " + puid + " to container signature " +
                               std::to_string(id) + ", which is not in the file");
    }
    // This can add a format to the set even if the signature it maps is left out further down.
    mapped[id].push_back(format_of(puid));
  }
  std::vector<std::string> unknown_types;
  for (pugi::xml_node c : root.child("ContainerSignatures").children("ContainerSignature")) {
    ContainerSignature sig;
    s = file.Number(c, "Id", 0, &sig.id);
    if (!s.ok()) return s;
    if (!TypeOf(c.attribute("ContainerType").as_string(), &sig.type)) {
      // Collected so that one warning can name them all at the end.
      unknown_types.push_back(std::to_string(sig.id) + " (" + c.attribute("ContainerType").as_string() + ")");
      continue;
    }
    for (pugi::xml_node f : c.child("Files").children("File")) {
      ContainerFile cf;
      cf.path = Trim(f.child("Path").text().get());
      for (pugi::xml_node n :
           f.child("BinarySignatures").child("InternalSignatureCollection").children("InternalSignature")) {
        Signature inner;
        // Inner signatures use the same table as the binary ones, so their class indexes point
        // into the same list.
        s = ReadSignature(file, n, table, &inner);
        if (!s.ok()) {
          return Status::Error(Within(
              "container signature " + std::to_string(sig.id) + ": " + SignatureLabel(inner.id), s));
        }
        cf.signatures.push_back(std::move(inner));
      }
      sig.files.push_back(std::move(cf));
    }
    // A signature that lists no files is dropped without a warning.
    if (sig.files.empty()) continue;
    if (auto it = mapped.find(sig.id); it != mapped.end()) sig.formats = it->second;
    // A signature nothing maps to could never be reported.
    if (sig.formats.empty()) continue;
    set->containers.push_back(std::move(sig));
  }
  // Read last, because by_puid must already hold the formats the mappings added.
  for (pugi::xml_node t : root.child("TriggerPuids").children("TriggerPuid")) {
    Trigger trigger;
    if (!TypeOf(t.attribute("ContainerType").as_string(), &trigger.type)) continue;
    auto it = by_puid.find(Trim(t.attribute("Puid").as_string()));
    // A trigger of a format nothing maps to could never lead to a match.
    if (it == by_puid.end()) continue;
    trigger.format = it->second;
    set->triggers.push_back(trigger);
  }
  if (warnings != nullptr && !unknown_types.empty()) {
    std::string line = xml.name + ": skipped container signatures of a type this version does not read:";
    for (size_t i = 0; i < unknown_types.size(); ++i) line += (i ? ", " : " ") + unknown_types[i];
    warnings->push_back(std::move(line));
  }
  if (warnings != nullptr && !added.empty()) {
    std::string line = xml.name + ": container signatures answer PUIDs that the binary signatures lack:";
    for (size_t i = 0; i < added.size(); ++i) line += (i ? ", " : " ") + added[i];
    warnings->push_back(std::move(line));
  }
  return Status();
}

Result<SignatureSet> BuildSignatureSet(const std::string& binary_xml,
                                       const std::string& container_xml,
                                       const std::string& classes_tsv, LoadWarnings* warnings) {
  SignatureSet set;
  // The table keeps a pointer to set.classes, so the set must stay in place until both readers are
  // done.
  ClassTable table(&set.classes);
  FormatClasses classes;
  Status s = ReadFormatClasses(classes_tsv, &classes);
  if (s.ok()) {
    // The constant name is what messages and the recorded source show, as this function gets only
    // text. The temporary lasts until the call returns, which is as long as XmlFile needs it.
    s = ReadBinarySignatures(SignatureXml{kBinarySignatureFile, binary_xml}, classes, table, &set,
                             warnings);
  }
  if (s.ok()) {
    s = ReadContainerSignatures(SignatureXml{kContainerSignatureFile, container_xml}, classes,
                                table, &set, warnings);
  }
  if (!s.ok()) return s;
  // Runs once both readers have filled the set, so container signatures are in it as well.
  ComputeSpans(&set);
  return set;
}

// All three files must open before any parsing starts; the first one that cannot be read is the
// error returned.
Result<SignatureSet> BuildSignatureSetFromFolder(const std::string& folder, LoadWarnings* warnings) {
  std::string binary, container, classes;
  Status s = ReadFile(folder + "/" + kBinarySignatureFile, &binary);
  if (s.ok()) s = ReadFile(folder + "/" + kContainerSignatureFile, &container);
  if (s.ok()) s = ReadFile(folder + "/" + kFormatClassesFile, &classes);
  if (!s.ok()) return s;
  return BuildSignatureSet(binary, container, classes, warnings);
}

}  // namespace orvane::identification
