// A record's metadata forest and the field paths that address it.
//
// The forest mirrors the contract's Metadata and Field messages node for node;
// namespaces and names are interned (symbol.h) to keep a million records small.
// Lookups are pure functions over a node list; a node they return is the stored
// node itself, so changing it changes the record (callers hold the store lock).
#ifndef ORVANE_STORE_METADATA_H_
#define ORVANE_STORE_METADATA_H_

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/symbol.h"
#include "orvane/v1/orvane.pb.h"

namespace orvane {

// Deepest level at which a metadata node may stand (1 = top level). Deeper
// records could not be carried by the contract (the wire format nests a message
// per level and readers stop at 100 levels), so nothing deeper is ever stored.
inline constexpr int kMaxMetadataDepth = 90;

struct Field {
  Symbol ns = nullptr;    // nullptr only in a node without a field
  Symbol name = nullptr;  // nullptr only in a node without a field
  std::string value;

  static Field make(std::string_view ns, std::string_view name, std::string_view value) {
    return Field{intern(ns), intern(name), std::string(value)};
  }
  std::string_view nsText() const { return ns ? std::string_view(*ns) : std::string_view(); }
  std::string_view nameText() const { return name ? std::string_view(*name) : std::string_view(); }
};

struct MetaNode;
using MetaList = std::vector<MetaNode>;

// A node's children, shared between copies until one of them changes.
//
// Many records carry the same subtree (every PDF identified by its extension
// alone has the same dozen candidates), and a job works on a copy of each
// record it visits; sharing keeps both to one list instead of one per record.
// Reading goes through the const members; changing goes through edit(), which
// first copies a list that another holder still shares, so a change never
// shows in any other node. A list in one holder is changed by one thread at a
// time, as any value is; different holders of one list may be read and
// released from any threads.
class SharedMetaList {
 public:
  SharedMetaList() = default;
  SharedMetaList(MetaList list);  // NOLINT(google-explicit-constructor): a list converts
  SharedMetaList(std::initializer_list<MetaNode> nodes);
  SharedMetaList(const SharedMetaList& other) noexcept;
  SharedMetaList(SharedMetaList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedMetaList& operator=(const SharedMetaList& other) noexcept;
  SharedMetaList& operator=(SharedMetaList&& other) noexcept;
  ~SharedMetaList();

  // Defined below MetaNode, which they need whole.
  const MetaList& list() const;
  operator const MetaList&() const { return list(); }  // NOLINT(google-explicit-constructor)
  MetaList::const_iterator begin() const;
  MetaList::const_iterator end() const;
  size_t size() const;
  bool empty() const { return size() == 0; }
  const MetaNode& operator[](size_t i) const;
  const MetaNode& at(size_t i) const;
  const MetaNode& front() const;
  const MetaNode& back() const;

  // The list to change, this holder's alone from here on. The reference
  // stays this holder's own until the holder is next copied: change through
  // it before handing copies out, never after.
  MetaList& edit();
  void push_back(MetaNode node);
  void reserve(size_t n);

  // Whether both hold the very same list (not merely equal ones).
  bool sharesWith(const SharedMetaList& other) const {
    return block_ != nullptr && block_ == other.block_;
  }
  // Whether another holder holds this very list too; a hint, since holders
  // come and go on other threads.
  bool shared() const;
  // The list's identity, equal for holders that share it; null for no children.
  const void* identity() const { return block_; }

 private:
  struct Block;
  void release() noexcept;

  Block* block_ = nullptr;  // nullptr: no children
};

struct MetaNode {
  Field field;  // absent when field.name is nullptr
  SharedMetaList children;

  bool hasField() const { return field.name != nullptr; }
};

struct SharedMetaList::Block {
  std::atomic<uint32_t> holders{1};
  MetaList list;
};

inline const MetaList& emptyMetaList() {
  static const MetaList empty;
  return empty;
}

inline const MetaList& SharedMetaList::list() const {
  return block_ == nullptr ? emptyMetaList() : block_->list;
}
inline MetaList::const_iterator SharedMetaList::begin() const { return list().begin(); }
inline MetaList::const_iterator SharedMetaList::end() const { return list().end(); }
inline bool SharedMetaList::shared() const {
  return block_ != nullptr && block_->holders.load(std::memory_order_relaxed) > 1;
}
inline size_t SharedMetaList::size() const { return block_ == nullptr ? 0 : block_->list.size(); }
inline const MetaNode& SharedMetaList::operator[](size_t i) const { return list()[i]; }
inline const MetaNode& SharedMetaList::at(size_t i) const { return list().at(i); }
inline const MetaNode& SharedMetaList::front() const { return list().front(); }
inline const MetaNode& SharedMetaList::back() const { return list().back(); }

// The node of `list` that `target` (found through the const lookups) points
// at, changeable: every list on the way down to it is made the record's own
// first, so that the change shows nowhere else. nullptr when target is not
// in list.
MetaNode* editable(MetaList& list, const MetaNode* target);

// One compiled FieldPath.Entry: its texts resolved to symbols once per request.
struct PathEntry {
  std::string name;
  Symbol nameSym = nullptr;  // nullptr: no field carries this name
  std::optional<std::string> ns;  // set only when present and non-empty
  Symbol nsSym = nullptr;
  std::optional<std::string> value;
  std::optional<int32_t> index;
  std::shared_ptr<const PathEntry> contains;

  static PathEntry make(std::string_view ns, std::string_view name);
  static PathEntry fromProto(const v1::FieldPath::Entry& entry);
};

using Path = std::vector<PathEntry>;

Path pathFromProto(const v1::FieldPath& path);

// Whether a field matches an entry, counting candidates for the entry's index.
// field may be null (a node without a field reads as three empty texts).
bool matches(const Field* field, const PathEntry& entry, int32_t& counter);

// Every node of list, at any depth, matching entry (and its contains-entry), in
// pre-order.
std::vector<const MetaNode*> findMetas(const MetaList& list, const PathEntry& entry);

// Whether findMetas would find anything, ignoring the contains-entry.
bool queryMetas(const MetaList& list, const PathEntry& entry);

// Whether any descendant of node matches entry.
bool contains(const MetaNode& node, const PathEntry& entry);

// The nodes a path selects; empty for an absent or empty path.
std::vector<const MetaNode*> getMetas(const MetaList& list, const Path* path);

std::vector<std::string> getFieldValues(const MetaList& list, const Path& path);

// The field of the first node the path selects, or none.
std::optional<Field> getField(const MetaList& list, const Path& path);

// A path of one entry per (namespace, name) pair; a non-negative index at the
// same position sets that entry's index.
Path makePath(const std::vector<std::pair<std::string_view, std::string_view>>& pairs,
              const std::vector<int32_t>& indexes = {});

// The value of the first node (pre-order) with that namespace and name.
const std::string* firstValue(const MetaList& list, Symbol ns, Symbol name);

// Writes field into list. Without a path it goes to the top level, unless
// overwrite finds exactly one node of its namespace and name (at any depth),
// whose field it replaces. With a path that selects exactly one node, overwrite
// replaces that node's field and otherwise field becomes its last child; with a
// path that selects none or several, field is added at the end of the chain of
// nodes the path names, the missing ones made on the way. Nothing is written
// that would stand deeper than kMaxMetadataDepth, not even part of a chain.
void WriteField(MetaList& list, const Path* path, bool overwrite, const Field& field);

void metadataToProto(const MetaList& list, google::protobuf::RepeatedPtrField<v1::Metadata>* out);
void fieldToProto(const Field& field, v1::Field* out);
MetaList metadataFromProto(const google::protobuf::RepeatedPtrField<v1::Metadata>& list);
Field fieldFromProto(const v1::Field& field);

}  // namespace orvane

#endif  // ORVANE_STORE_METADATA_H_
