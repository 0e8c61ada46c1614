// ListRecords answers, built from the records and the child lists the store
// hands over. The builder reads what it is given and keeps nothing, so the
// store builds an answer under its lock and no answer sees an edit half done.
#ifndef ORVANE_STORE_LISTING_H_
#define ORVANE_STORE_LISTING_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/metadata.h"
#include "store/record.h"
#include "store/record_list.h"
#include "store/tree.h"
#include "orvane/v1/orvane.pb.h"

namespace orvane {

// Each listed record becomes a node with its id, type, the name from names and
// one field per path in fields (an empty field where the path finds none).
// records, names and fields must outlive the builder.
class ListingBuilder {
 public:
  ListingBuilder(const RecordList& records, NameSource names, const std::vector<Path>& fields);

  // top with every record below it in graph.
  v1::ListRecordsResponse Whole(const tree& graph, int32_t top) const;
  // top with only the records below it that kept holds as children. A top
  // named "Input" or "Output" (a graph's root) is named after the query instead.
  v1::ListRecordsResponse Pruned(const tree::Hierarchy& kept, int32_t top,
                                 std::string_view query) const;
  // root with the records of ids as its children, in order, none below them.
  v1::ListRecordsResponse Page(int32_t root, const std::vector<int32_t>& ids) const;

 private:
  template <typename ChildrenOf>
  v1::ListRecordsResponse Build(int32_t top, const ChildrenOf& children_of) const;
  void Fill(v1::ListRecordsResponse* node, int32_t id) const;

  const RecordList& records_;
  const NameSource names_;
  const std::vector<Path>& fields_;
};

}  // namespace orvane

#endif  // ORVANE_STORE_LISTING_H_
