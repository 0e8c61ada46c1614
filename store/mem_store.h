// The in-memory Store: the one record store of the server process. The
// contract of each operation is in store.h.
#ifndef ORVANE_STORE_MEM_STORE_H_
#define ORVANE_STORE_MEM_STORE_H_

#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/changed_ids.h"
#include "store/record_list.h"
#include "store/reports.h"
#include "store/store.h"
#include "store/tree.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace orvane {

class MemStore : public Store {
 public:
  // Made with the schema record and the two graph roots, at their fixed ids.
  MemStore();

  void AddReport(std::string_view key, std::string_view value) override;
  void AppendMetadata(int32_t id, MetaNode node) override;
  void AdoptChildren(int32_t old, int32_t neu, v1::GraphType graph) override;
  void AttachChild(int32_t parent, int32_t child, v1::GraphType graph) override;
  std::optional<VirtualContents> Contents(int32_t id) override;
  void Down(v1::GraphType graph, int32_t id) override;
  bool Empty(v1::GraphType graph) override;
  v1::CountFeaturesResponse FeatureReport(int32_t id, v1::GraphType graph,
                                          const Path* path) override;
  std::optional<Record> Get(int32_t id) override;
  std::vector<int32_t> Ids(std::string_view filter) override;
  int64_t FileBytes(const std::vector<int32_t>& ids) override;
  void LinkRecords(v1::GraphType target, v1::GraphType origin, int32_t parent,
                   std::vector<int32_t> ids, bool shift) override;
  std::optional<v1::ListRecordsResponse> ListRecords(int32_t id, v1::GraphType graph,
                                                     ListingMode mode, int32_t page, bool display,
                                                     std::string_view query,
                                                     const std::vector<int32_t>& types,
                                                     const std::vector<Path>& fields) override;
  std::string Name(v1::GraphType graph, int32_t id) override;
  int32_t Parent(v1::GraphType graph, int32_t id) override;
  void Purge(v1::GraphType graph) override;
  int32_t PutChild(int32_t parent, Record record, v1::GraphType graph) override;
  void PutContents(int32_t id, VirtualContents contents) override;
  v1::PreparedFeatureCountResponse Report(v1::ReportType type) override;
  v1::PreparedFeatureAvailableResponse Reports(
      const v1::PreparedFeatureAvailableRequest& request) override;
  void RemoveChild(int32_t parent, int32_t child, v1::GraphType graph) override;
  std::vector<MetaNode> ReplaceMetadata(int32_t id, const std::function<bool(const MetaNode&)>& earlier,
                                        std::optional<MetaNode> node) override;
  void TakeBackReport(std::string_view key, std::string_view value) override;
  void UnlinkRecords(v1::GraphType graph, std::vector<int32_t> ids) override;
  void Up(v1::GraphType graph, int32_t id) override;
  void UpdateField(int32_t id, const Path* path, bool overwrite, const Field& field) override;
  void UpdateRecord(int32_t id, Record record) override;
  Status Visit(const std::vector<int32_t>& ids, const walkFunc& fn) override;
  void EditMetadata(int32_t id, const std::function<void(MetaList&)>& edit) override;
  Status Walk(int32_t start, v1::GraphType graph, const walkFunc& fn) override;
  std::unique_lock<RecursiveMutex> Lock() override;

  // Takes id and everything below it out of the graph for good.
  // Returns nothing. Locks: the store.
  void Drop(int32_t id, v1::GraphType graph);

  // Returns how many records the store holds, the fixed ones included.
  // Locks: the store.
  int32_t size();
  // Returns a copy of the counts fed through AddReport, by report key then
  // value. Locks: the store.
  ReportCounts reports();

  // Keeping the store in a workspace file (store/workspace.h). Once
  // TrackChanges is called, every operation notes what it changed: records,
  // places in the graphs, report counts and virtual contents, by id or key.
  struct Changes {
    // Records added or replaced whole, and (not among them) records whose
    // metadata alone changed; each in id order.
    std::vector<int32_t> records;
    std::vector<int32_t> metadata;
    std::vector<tree::Node> input_nodes;
    std::vector<tree::Node> output_nodes;
    // The graph was purged first: every place kept before is void.
    bool input_purged = false;
    bool output_purged = false;
    // Counts changed, key and value; one the view no longer holds is gone.
    std::vector<std::pair<std::string, std::string>> reports;
    std::vector<int32_t> contents;
    // Records in the store: the next id.
    int32_t record_count = 0;

    bool empty() const {
      return records.empty() && metadata.empty() && input_nodes.empty() && output_nodes.empty() && !input_purged &&
             !output_purged && reports.empty() && contents.empty();
    }
  };
  // What a TakeChanges callback reads the changed values from; valid only
  // while the callback runs.
  struct ChangeView {
    const RecordList& records;
    const ReportCounts& reports;
    const std::unordered_map<int32_t, VirtualContents>& contents;
    const tree& input;
    const tree& output;
  };
  void TrackChanges();
  // Calls fn with what changed since the last call, and forgets it; fn runs
  // with the store lock held, so what it reads is one consistent state.
  // Locks: the store.
  void TakeChanges(const std::function<void(Changes&, const ChangeView&)>& fn);
  // Notes again what a write that failed carried, so that the next one
  // carries it with today's values. Locks: the store.
  void MarkUnwritten(const Changes& changes);

  // Loading a workspace into a new store, before it serves anyone: records
  // in id order from kFirstAddedId (the fixed ones replaced in place), then
  // places, counts and contents as they were kept. Locks: the store.
  Status LoadRecord(int32_t id, Record record);
  void LoadNode(v1::GraphType graph, tree::Node node);
  void LoadReport(std::string_view key, std::string_view value, int32_t count);
  void LoadContents(int32_t id, VirtualContents contents);

 private:
  static constexpr size_t kPrefetchDistance = 12;

  bool InStore(int32_t id) const REQUIRES(mu_);
  const Record* RecordAt(int32_t id) const REQUIRES(mu_);
  Record* RecordAt(int32_t id) REQUIRES(mu_);
  // ids without those outside the store, in order.
  std::vector<int32_t> KeepInStore(std::vector<int32_t> ids) const REQUIRES(mu_);
  // The output graph for GRAPH_TYPE_OUTPUT, the input graph for anything else.
  tree& TreeFor(v1::GraphType graph) REQUIRES(mu_);
  // The record's name from source; empty for an id outside the store.
  std::string_view NameOf(NameSource source, int32_t id) const REQUIRES(mu_);
  // Orders siblings byte-wise by their names from source. Made before any
  // lock is held; the tree calls it only inside operations that hold mu_.
  tree::SortFn SortByName(NameSource source);
  // Whether a record is a directory or a virtual directory, for a move up or
  // down, which calls it before it returns.
  tree::Predicate IsContainer() REQUIRES(mu_);
  void Prefetch(int32_t id) const REQUIRES(mu_);

  // Held by every operation for its whole run, and by a Walk while its
  // callback runs; recursive, since operations call one another and a
  // callback may call the store.
  mutable RecursiveMutex mu_;
  RecordList records_ GUARDED_BY(mu_);
  tree input_graph_ GUARDED_BY(mu_);
  tree output_graph_ GUARDED_BY(mu_);
  ReportCounts reports_ GUARDED_BY(mu_);
  std::unordered_map<int32_t, VirtualContents> virtual_contents_ GUARDED_BY(mu_);

  // A record added or replaced whole.
  void RecordChanged(int32_t id) REQUIRES(mu_) {
    if (tracking_) changed_records_.Add(id);
  }
  // A record whose metadata alone changed: a job's result, a field written.
  void MetadataChanged(int32_t id) REQUIRES(mu_) {
    if (tracking_) changed_metadata_.Add(id);
  }
  bool tracking_ GUARDED_BY(mu_) = false;
  ChangedIds changed_records_ GUARDED_BY(mu_);
  ChangedIds changed_metadata_ GUARDED_BY(mu_);
  // Notes a count as changed, by its entry in reports_.
  void CountChanged(const std::string& key, const ValueCounts::value_type& count) REQUIRES(mu_);
  // Counts by their entries in reports_, each with its place in
  // changed_reports_. An entry stays where it is until its count reaches
  // zero; it is then scrubbed from both (its place in changed_reports_ left
  // empty) and its texts kept in gone_reports_, so that the file loses the
  // count too.
  std::unordered_map<const ValueCounts::value_type*, size_t> changed_counts_ GUARDED_BY(mu_);
  std::vector<std::pair<const std::string*, const ValueCounts::value_type*>> changed_reports_
      GUARDED_BY(mu_);
  std::vector<std::pair<std::string, std::string>> gone_reports_ GUARDED_BY(mu_);
  std::unordered_set<int32_t> changed_contents_ GUARDED_BY(mu_);
};

std::unique_ptr<MemStore> NewMemStore();

}  // namespace orvane

#endif  // ORVANE_STORE_MEM_STORE_H_
