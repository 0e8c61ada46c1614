// Builds small record stores for tests.
#ifndef ORVANE_STORE_STORE_FIXTURE_H_
#define ORVANE_STORE_STORE_FIXTURE_H_

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "store/mem_store.h"

namespace orvane::testing {

inline Record namedRecord(v1::RecordType typ, const std::string& path, int64_t size = 0) {
  Record r;
  r.typ = typ;
  r.path = path;
  r.size = size;
  std::string name = path.substr(path.find_last_of('/') + 1);
  r.metadata.push_back(MetaNode{Field::make("orvane", "input_name", name), {}});
  return r;
}

// Metadata as text, "ns:name=value{children}" per node, to compare whole
// forests; the value of every field named `masked` reads "*" (a time that
// each run stamps anew).
inline void appendMetadataText(const MetaList& nodes, std::string* out, std::string_view masked = {}) {
  for (const MetaNode& node : nodes) {
    const std::string_view name = node.field.nameText();
    *out += std::string(node.field.nsText()) + ":" + std::string(name) + "=" +
            (!masked.empty() && name == masked ? std::string("*") : node.field.value) + "{";
    appendMetadataText(node.children, out, masked);
    *out += "}";
  }
}

inline std::string metadataText(const MetaList& nodes) {
  std::string out;
  appendMetadataText(nodes, &out);
  return out;
}

// The whole contents of a file, as bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline int32_t addDir(MemStore& s, int32_t parent, const std::string& path) {
  return s.PutChild(parent, namedRecord(v1::RECORD_TYPE_DIRECTORY, path), v1::GRAPH_TYPE_INPUT);
}

inline int32_t addFile(MemStore& s, int32_t parent, const std::string& path, int64_t size = 1) {
  return s.PutChild(parent, namedRecord(v1::RECORD_TYPE_FILE, path, size), v1::GRAPH_TYPE_INPUT);
}

// The ids of a graph's listing in preorder with their depth, as "name@depth".
inline void flatten(const v1::ListRecordsResponse& node, int depth, std::vector<std::string>& out) {
  out.push_back(node.name() + "@" + std::to_string(depth));
  for (const auto& c : node.children()) flatten(c, depth + 1, out);
}

inline std::vector<std::string> shape(MemStore& s, v1::GraphType graph, int32_t id = -1) {
  std::vector<std::string> out;
  auto listing = s.ListRecords(id, graph, ListingMode::kWhole, 0, true, "", {}, {});
  if (listing) flatten(*listing, 0, out);
  return out;
}

}  // namespace orvane::testing

#endif  // ORVANE_STORE_STORE_FIXTURE_H_
