/*
 * Edits one graph by reading a record's parent and then changing the links under the same lock, so
 * that parent still holds when it is used. Unknown ids and records with no parent are left alone.
 */
#include "store/graph_edit.h"

#include "store/query.h"

namespace orvane {

std::string_view cutExtension(std::string_view name) {
  size_t dot = extensionDot(name);
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

void Flatten(Store& store, v1::GraphType graph, int32_t id) {
  auto lock = store.Lock();
  if (!store.Get(id)) return;
  const int32_t p = store.Parent(graph, id);
  if (p == 0) return;
  store.AdoptChildren(id, p, graph);
}

void NewParent(Store& store, v1::GraphType graph, int32_t id, const std::vector<int32_t>&) {
  auto lock = store.Lock();
  if (!store.Get(id)) return;
  const std::string name = store.Name(graph, id);
  const int32_t p = store.Parent(graph, id);
  if (p == 0) return;
  Record folder;
  folder.typ = v1::RECORD_TYPE_VIRTUAL_DIRECTORY;
  folder.path = std::string(cutExtension(name));
  const int32_t wrapper = store.PutChild(p, std::move(folder), graph);
  // Taken from the old parent first, so the record does not end up listed under both.
  store.RemoveChild(p, id, graph);
  store.AttachChild(wrapper, id, graph);
}

}  // namespace orvane
