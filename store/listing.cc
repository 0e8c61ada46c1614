/*
 * Copies records into the nested messages that answer a listing. Build takes ids off a stack and
 * hands each to Fill, which writes one node; Whole and Pruned differ in where Build finds the
 * children, while Page skips Build and fills a single flat level. The records and child lists must
 * not change until the answer is returned.
 */
#include "store/listing.h"

#include <optional>
#include <string>
#include <utility>

#include "base/wire_text.h"

namespace orvane {

ListingBuilder::ListingBuilder(const RecordList& records, NameSource names,
                               const std::vector<Path>& fields)
    : records_(records), names_(names), fields_(fields) {}

// Iterates rather than recursing per level, so that a deep tree cannot exhaust
// the stack.
template <typename ChildrenOf>
v1::ListRecordsResponse ListingBuilder::Build(int32_t top, const ChildrenOf& children_of) const {
  v1::ListRecordsResponse answer;
  std::vector<std::pair<v1::ListRecordsResponse*, int32_t>> stack{{&answer, top}};
  while (!stack.empty()) {
    auto [node, current] = stack.back();
    stack.pop_back();
    Fill(node, current);
    // Children join the message in list order here, so taking the last one off the stack first
    // does not disturb the answer. The stored pointers stay valid because a repeated message field
    // keeps its elements at fixed addresses as it grows.
    for (int32_t c : children_of(current)) stack.push_back({node->add_children(), c});
  }
  return answer;
}

void ListingBuilder::Fill(v1::ListRecordsResponse* node, int32_t id) const {
  node->set_id(id);
  const Record* r = id >= 0 && static_cast<size_t>(id) < records_.size() ? &records_[id] : nullptr;
  node->set_typ(r ? static_cast<v1::RecordType>(r->typ) : v1::RECORD_TYPE_UNSPECIFIED);
  node->set_name(toWire(r ? DisplayName(*r, names_) : std::string_view()));
  for (const Path& path : fields_) {
    // Added before the record check, so that entry i answers fields_[i] even for an id with no
    // record.
    v1::Field* out = node->add_fields();
    if (r == nullptr) continue;
    if (std::optional<Field> f = getField(r->metadata, path)) fieldToProto(*f, out);
  }
}

v1::ListRecordsResponse ListingBuilder::Whole(const tree& graph, int32_t top) const {
  return Build(top, [&](int32_t c) -> const std::vector<int32_t>& { return graph.children(c); });
}

v1::ListRecordsResponse ListingBuilder::Pruned(const tree::Hierarchy& kept, int32_t top,
                                               std::string_view query) const {
  // The lambda returns a reference, so the empty list has to outlive the call.
  static const std::vector<int32_t> none;
  v1::ListRecordsResponse answer = Build(top, [&](int32_t c) -> const std::vector<int32_t>& {
    auto it = kept.find(c);
    return it == kept.end() ? none : it->second;
  });
  if (answer.name() == "Input" || answer.name() == "Output") {
    answer.set_name(toWire("Input - Query: " + std::string(query)));
  }
  return answer;
}

v1::ListRecordsResponse ListingBuilder::Page(int32_t root, const std::vector<int32_t>& ids) const {
  v1::ListRecordsResponse answer;
  Fill(&answer, root);
  for (int32_t c : ids) Fill(answer.add_children(), c);
  return answer;
}

}  // namespace orvane
