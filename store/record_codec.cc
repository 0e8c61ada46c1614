/*
 * Turns metadata, virtual contents and id lists into bytes and back. Encoding appends to a string
 * through the small Put functions; decoding pulls the same items in the same order through a
 * Reader, so each pair of functions must change together. Metadata is handled recursively, one
 * list of nodes per level, with the workspace supplying numbers for symbols and shared lists.
 * Damaged input comes back as an error status: the Reader remembers the first failed read and the
 * decoders check it before they trust a value.
 */
#include "store/record_codec.h"

#include <cstring>
#include <utility>

namespace orvane {
namespace {

constexpr uint64_t kHasField = 1;
constexpr uint64_t kSharedChildren = 2;

// Writes seven bits at a time, lowest first, with the top bit set on every byte but the last: 300
// becomes 0xAC 0x02. Zero still takes one byte, which Count relies on.
void PutVarint(uint64_t v, std::string& out) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void PutText(std::string_view text, std::string& out) {
  PutVarint(text.size(), out);
  out.append(text);
}

// Reads a blob front to back; every read fails softly once the blob is cut
// short, and the caller checks ok() at the end of each item.
class Reader {
 public:
  // Keeps only a view, so the blob must outlive the reader and the texts it returns.
  explicit Reader(std::string_view blob) : rest_(blob) {}

  uint64_t Varint() {
    uint64_t v = 0;
    // Allows ten bytes, enough for 64 bits; a tenth byte that still announces another one is a
    // failure.
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest_.empty()) return Fail();
      const auto byte = static_cast<unsigned char>(rest_.front());
      rest_.remove_prefix(1);
      v |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return v;
    }
    return Fail();
  }

  std::string_view Text() {
    const uint64_t n = Varint();
    if (!ok_ || n > rest_.size()) {
      Fail();
      return {};
    }
    std::string_view text = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return text;
  }

  // A count of items that each take at least one byte: more than the bytes
  // left means damage, and must not reserve memory for it.
  uint64_t Count() {
    const uint64_t n = Varint();
    if (n > rest_.size()) return Fail();
    return n;
  }

  bool ok() const { return ok_; }
  bool done() const { return rest_.empty(); }
  // Dropping the remaining bytes makes every later Varint fail at once, so loops stop and callers
  // may check late. It also makes done() true, so done() means nothing without ok().
  uint64_t Fail() {
    ok_ = false;
    rest_ = {};
    return 0;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

void EncodeNodes(const MetaList& list, MetadataEncoding& encoding, bool may_share,
                 std::string& out);

void EncodeNode(const MetaNode& node, MetadataEncoding& encoding, bool may_share,
                std::string& out) {
  std::optional<uint64_t> shared;
  // An empty list is not offered for sharing, as its inline form is a single zero count.
  if (may_share && !node.children.empty()) shared = encoding.SharedListNumber(node.children);
  // The header tells the decoder which parts follow, so the sharing decision has to be made before
  // anything is written.
  PutVarint((node.hasField() ? kHasField : 0) | (shared ? kSharedChildren : 0), out);
  if (node.hasField()) {
    PutVarint(encoding.SymbolNumber(node.field.ns), out);
    PutVarint(encoding.SymbolNumber(node.field.name), out);
    PutText(node.field.value, out);
  }
  if (shared) {
    PutVarint(*shared, out);
  } else {
    EncodeNodes(node.children, encoding, may_share, out);
  }
}

void EncodeNodes(const MetaList& list, MetadataEncoding& encoding, bool may_share,
                 std::string& out) {
  PutVarint(list.size(), out);
  for (const MetaNode& node : list) EncodeNode(node, encoding, may_share, out);
}

// depth: the level the nodes stand at (1 = top).
Status DecodeNodes(Reader& in, MetadataDecoding& decoding, int depth, MetaList& out) {
  if (depth > kMaxMetadataDepth) return Status::Error("metadata nested too deep");
  const uint64_t n = in.Count();
  out.reserve(n);
  for (uint64_t i = 0; i < n && in.ok(); ++i) {
    const uint64_t header = in.Varint();
    // Two bits are defined, so 3 is the highest valid header; anything above it cannot be read on,
    // as the layout after it is unknown.
    if (header > (kHasField | kSharedChildren)) return Status::Error("unknown node header");
    MetaNode node;
    if ((header & kHasField) != 0) {
      node.field.ns = decoding.SymbolFor(in.Varint());
      node.field.name = decoding.SymbolFor(in.Varint());
      // A failed read yields 0, which may also be a real number. Checking ok() first lets a short
      // blob be reported as cut short below, not as an unknown name.
      if (in.ok() && (node.field.ns == nullptr || node.field.name == nullptr)) {
        return Status::Error("unknown field name number");
      }
      node.field.value = std::string(in.Text());
    }
    if ((header & kSharedChildren) != 0) {
      const uint64_t number = in.Varint();
      const SharedMetaList* shared = in.ok() ? decoding.SharedList(number) : nullptr;
      if (in.ok() && shared == nullptr) return Status::Error("unknown shared list number");
      if (shared != nullptr) node.children = *shared;
    } else if (in.ok()) {
      MetaList children;
      if (Status s = DecodeNodes(in, decoding, depth + 1, children); !s.ok()) return s;
      // An empty list leaves the children as a new node has them, without making a shared list for
      // nothing.
      if (!children.empty()) node.children = SharedMetaList(std::move(children));
    }
    out.push_back(std::move(node));
  }
  return in.ok() ? Status() : Status::Error("metadata cut short");
}

// A negative number goes through its unsigned 64-bit form and takes ten bytes; the id reader in
// DecodeContents reverses this.
void PutInt(int64_t v, std::string& out) { PutVarint(static_cast<uint64_t>(v), out); }

}  // namespace

void EncodeMetadata(const MetaList& list, MetadataEncoding& encoding, std::string& out) {
  PutVarint(list.size(), out);
  // A record's own top-level list is never shared; the lists below may be.
  for (const MetaNode& node : list) EncodeNode(node, encoding, true, out);
}

void EncodeMetaListInline(const MetaList& list, MetadataEncoding& encoding, std::string& out) {
  // False is handed down to every level, so no reference is written at any depth.
  EncodeNodes(list, encoding, false, out);
}

Result<MetaList> DecodeMetadata(std::string_view blob, MetadataDecoding& decoding) {
  Reader in(blob);
  MetaList list;
  if (Status s = DecodeNodes(in, decoding, 1, list); !s.ok()) return s;
  if (!in.done()) return Status::Error("metadata followed by stray bytes");
  return list;
}

std::string EncodeContents(const VirtualContents& contents) {
  std::string out;
  // The kind byte is the position of the alternative in the variant, so reordering the
  // alternatives changes the stored format and breaks the switch in DecodeContents.
  out.push_back(static_cast<char>(contents.index()));
  std::visit(
      [&out](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, std::string>) {
          // Plain bytes need no length, since they run to the end of the blob.
          out.append(c);
        } else if constexpr (std::is_same_v<T, ManifestOf>) {
          PutText(c.algorithm, out);
          PutInt(c.payload, out);
        } else if constexpr (std::is_same_v<T, BagInfoOf>) {
          PutVarint(c.fields.size(), out);
          for (const auto& [label, value] : c.fields) {
            PutText(label, out);
            PutText(value, out);
          }
          PutInt(c.payload, out);
        } else {
          PutText(c.algorithm, out);
          PutVarint(c.files.size(), out);
          for (int32_t id : c.files) PutInt(id, out);
        }
      },
      contents);
  return out;
}

Result<VirtualContents> DecodeContents(std::string_view blob) {
  if (blob.empty()) return Status::Error("virtual contents without a kind");
  const auto kind = static_cast<unsigned char>(blob.front());
  blob.remove_prefix(1);
  // Returns before a Reader is made, because these bytes are raw and not a sequence of numbers and
  // texts.
  if (kind == 0) return VirtualContents(std::string(blob));
  Reader in(blob);
  auto id = [&in] { return static_cast<int32_t>(static_cast<int64_t>(in.Varint())); };
  VirtualContents contents;
  switch (kind) {
    case 1: {
      ManifestOf m;
      m.algorithm = std::string(in.Text());
      m.payload = id();
      contents = std::move(m);
      break;
    }
    case 2: {
      BagInfoOf b;
      const uint64_t n = in.Count();
      for (uint64_t i = 0; i < n && in.ok(); ++i) {
        // Read into a local first: as two arguments of one call, label and value could be read in
        // either order and end up swapped.
        std::string label(in.Text());
        b.fields.emplace_back(std::move(label), std::string(in.Text()));
      }
      b.payload = id();
      contents = std::move(b);
      break;
    }
    case 3: {
      TagManifestOf t;
      t.algorithm = std::string(in.Text());
      const uint64_t n = in.Count();
      for (uint64_t i = 0; i < n && in.ok(); ++i) t.files.push_back(id());
      contents = std::move(t);
      break;
    }
    default:
      return Status::Error("unknown kind of virtual contents " + std::to_string(kind));
  }
  // Both checks are needed: a failed read also leaves nothing to read, and a good read may leave
  // stray bytes.
  if (!in.ok() || !in.done()) return Status::Error("virtual contents cut short or too long");
  return contents;
}

void AppendIds(const std::vector<int32_t>& ids, std::string& out) {
  // Starts after what the string already holds, so ids can follow other data.
  const size_t at = out.size();
  out.resize(at + ids.size() * 4);
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto v = static_cast<uint32_t>(ids[i]);
    // Lowest byte first whatever the machine's own order: 258 is stored as 02 01 00 00.
    for (int b = 0; b < 4; ++b) out[at + i * 4 + b] = static_cast<char>((v >> (8 * b)) & 0xff);
  }
}

Result<std::vector<int32_t>> DecodeIds(std::string_view blob) {
  if (blob.size() % 4 != 0) return Status::Error("a list of ids cut short");
  std::vector<int32_t> ids(blob.size() / 4);
  for (size_t i = 0; i < ids.size(); ++i) {
    uint32_t v = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended and setting
    // the higher bits of the id.
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(static_cast<unsigned char>(blob[i * 4 + b])) << (8 * b);
    ids[i] = static_cast<int32_t>(v);
  }
  return ids;
}

}  // namespace orvane
