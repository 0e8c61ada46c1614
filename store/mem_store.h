// The in-memory Store: the one record store of the server process.
#ifndef ORVANE_STORE_MEM_STORE_H_
#define ORVANE_STORE_MEM_STORE_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "store/record_list.h"
#include "store/reports.h"
#include "store/store.h"
#include "store/tree.h"

namespace orvane {

class MemStore : public Store {
 public:
  // Made with the schema record and the two graph roots, at their fixed ids.
  MemStore();

  void AddReport(std::string_view key, std::string_view value) override;
  void AppendMetadata(int32_t id, MetaNode node) override;
  void AdoptChildren(int32_t old, int32_t neu, v1::GraphType graph) override;
  void AttachChild(int32_t parent, int32_t child, v1::GraphType graph) override;
  std::optional<std::string> Contents(int32_t id) override;
  void Down(v1::GraphType graph, int32_t id) override;
  bool Empty(v1::GraphType graph) override;
  v1::CountFeaturesResponse FeatureReport(int32_t id, v1::GraphType graph,
                                          const Path* path) override;
  std::optional<Record> Get(int32_t id) override;
  std::vector<int32_t> Ids(std::string_view filter) override;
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
  void PutContents(int32_t id, std::string contents) override;
  v1::PreparedFeatureCountResponse Report(v1::ReportType type) override;
  v1::PreparedFeatureAvailableResponse Reports() override;
  void RemoveChild(int32_t parent, int32_t child, v1::GraphType graph) override;
  void UnlinkRecords(v1::GraphType graph, std::vector<int32_t> ids) override;
  void Up(v1::GraphType graph, int32_t id) override;
  void UpdateField(int32_t id, const Path* path, bool overwrite, const Field& field) override;
  void UpdateRecord(int32_t id, Record record) override;
  Status Walk(int32_t start, v1::GraphType graph, const walkFunc& fn) override;
  std::unique_lock<std::recursive_mutex> Lock() override;

  // Hard removal of id and its subtree from the graph.
  void Drop(int32_t id, v1::GraphType graph);

  int32_t size();
  // The counts fed through AddReport, by report key then value.
  ReportCounts reports();

 private:
  // Display modes: 0 the path, 1 the input name, 2 the output name.
  std::string_view nameLocked(int mode, int32_t id) const;
  tree::SortFn sortIDs(int mode);
  tree& treeFor(v1::GraphType graph);
  const Record* recordAt(int32_t id) const;
  Record* recordAt(int32_t id);
  bool inStore(int32_t id) const;
  static constexpr size_t kPrefetchDistance = 12;
  void prefetch(int32_t id) const;
  std::vector<int32_t> keepInStore(std::vector<int32_t> ids) const;
  void updateFieldLocked(Record& record, const Path* path, bool overwrite, const Field& field);
  void fillNode(v1::ListRecordsResponse* node, int32_t id, int mode,
                const std::vector<Path>& fields) const;

  mutable std::recursive_mutex mu_;
  RecordList records_;                                                   // guarded by mu_
  tree lTree_;                                                           // guarded by mu_
  tree rTree_;                                                           // guarded by mu_
  ReportCounts reports_;                                                 // guarded by mu_
  std::unordered_map<int32_t, std::string> virtualContents_;             // guarded by mu_
};

std::unique_ptr<MemStore> NewMemStore();

}  // namespace orvane

#endif  // ORVANE_STORE_MEM_STORE_H_
