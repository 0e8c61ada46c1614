// Edits of one graph built from several store operations: flattening a record
// into its parent and wrapping a record in a new virtual directory. Each holds the
// store lock throughout, so no listing sees an edit half done.
#ifndef ORVANE_STORE_GRAPH_EDIT_H_
#define ORVANE_STORE_GRAPH_EDIT_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace orvane {

// Moves the record's children to its parent, after the parent's own children,
// and takes the record out of the graph. A record without a parent stays.
void Flatten(Store& store, v1::GraphType graph, int32_t id);

// Puts the record into a new virtual directory named after it without its
// extension, standing where the record stood. ids is not used.
void NewParent(Store& store, v1::GraphType graph, int32_t id, const std::vector<int32_t>& ids);

// The name without its extension: up to the last "." after the last "/" or "\".
std::string_view cutExtension(std::string_view name);

}  // namespace orvane

#endif  // ORVANE_STORE_GRAPH_EDIT_H_
