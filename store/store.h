// The record store: every record the server has made, and the input and output
// graphs over them. Every server subsystem reaches the records through Store.
//
// Ids are dense and never reused; no record ever leaves the store, only graphs.
// An id of -1 stands for the root of the graph named in the same call. Ids
// outside the store are answered softly: no listing, no record, no change.
//
// Thread-safety: every operation is atomic with respect to every other. The lock
// is recursive, so a walk's callback may call the store again; code outside the
// store that must do several operations at once, or change a record in place,
// holds Lock() across them.
#ifndef ORVANE_STORE_STORE_H_
#define ORVANE_STORE_STORE_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/metadata.h"
#include "store/record.h"
#include "base/status.h"
#include "orvane/v1/orvane.pb.h"

namespace orvane {

// The records a store is made with, at fixed ids: the schema record, on which
// jobs note the fields they write, and the roots of the input and output graphs.
inline constexpr int32_t kSchemaId = 0;
inline constexpr int32_t kInputRootId = 1;
inline constexpr int32_t kOutputRootId = 2;
// The id the first record added to a store is given.
inline constexpr int32_t kFirstAddedId = kOutputRootId + 1;

// What a ListRecords answer holds below the record it starts from.
enum class ListingMode {
  // Everything below it in the graph.
  kWhole,
  // The records below it that match the query, with the records on the way to them.
  kPruned,
  // It is the graph's root, whatever record was asked for; below it, flat, one
  // page of the graph's records that match the query and the types.
  kPage,
};

// Called by Walk with the stored record (changes go into the store; the lock is
// held), its id and its depth below the start (0 for the start itself).
using walkFunc = std::function<Status(Record& record, int32_t id, int32_t depth)>;

class Store {
 public:
  virtual ~Store() = default;

  // Adds one to the count of value under the report key.
  virtual void AddReport(std::string_view key, std::string_view value) = 0;
  // Hands the children of old to neu: flattening when neu is old's parent,
  // insertion when neu is already old's child.
  virtual void AdoptChildren(int32_t old, int32_t neu, v1::GraphType graph) = 0;
  // Appends node at the end of the record's top-level metadata.
  virtual void AppendMetadata(int32_t id, MetaNode node) = 0;
  // Attaches a record that is not in the graph under parent, in order.
  virtual void AttachChild(int32_t parent, int32_t child, v1::GraphType graph) = 0;
  virtual std::optional<std::string> Contents(int32_t id) = 0;
  virtual void Down(v1::GraphType graph, int32_t id) = 0;
  virtual bool Empty(v1::GraphType graph) = 0;
  // The values found at path over the records a walk from id visits, counted.
  virtual v1::CountFeaturesResponse FeatureReport(int32_t id, v1::GraphType graph,
                                                  const Path* path) = 0;
  // A copy of the record; none for an id outside the store.
  virtual std::optional<Record> Get(int32_t id) = 0;
  // Ids above 2 of every record the job filter accepts, ascending.
  virtual std::vector<int32_t> Ids(std::string_view filter) = 0;
  virtual void LinkRecords(v1::GraphType target, v1::GraphType origin, int32_t parent,
                           std::vector<int32_t> ids, bool shift) = 0;
  // A graph or part of it, as mode says; page counts from 1.
  virtual std::optional<v1::ListRecordsResponse> ListRecords(int32_t id, v1::GraphType graph,
                                                             ListingMode mode, int32_t page,
                                                             bool display, std::string_view query,
                                                             const std::vector<int32_t>& types,
                                                             const std::vector<Path>& fields) = 0;
  virtual std::string Name(v1::GraphType graph, int32_t id) = 0;
  // The parent in the graph; 0 when there is none.
  virtual int32_t Parent(v1::GraphType graph, int32_t id) = 0;
  virtual void Purge(v1::GraphType graph) = 0;
  // Adds the record and attaches it under parent (-1: the root); answers its id.
  virtual int32_t PutChild(int32_t parent, Record record, v1::GraphType graph) = 0;
  virtual void PutContents(int32_t id, std::string contents) = 0;
  // One prepared report's value/count pairs.
  virtual v1::PreparedFeatureCountResponse Report(v1::ReportType type) = 0;
  // The prepared reports that hold data, with the digest text.
  virtual v1::PreparedFeatureAvailableResponse Reports() = 0;
  // Takes child out of parent's children list; its other links stay.
  virtual void RemoveChild(int32_t parent, int32_t child, v1::GraphType graph) = 0;
  // Hard removal of the records whose whole subtree is among ids.
  virtual void UnlinkRecords(v1::GraphType graph, std::vector<int32_t> ids) = 0;
  virtual void Up(v1::GraphType graph, int32_t id) = 0;
  // Writes field into the record, at the top level or at path (null: none).
  virtual void UpdateField(int32_t id, const Path* path, bool overwrite, const Field& field) = 0;
  // Replaces a record other than the schema record.
  virtual void UpdateRecord(int32_t id, Record record) = 0;
  // Calls fn on start and every record below it in preorder, stopping at the
  // first error, which it returns. GRAPH_TYPE_UNSPECIFIED visits every record
  // above id 2 in id order instead.
  virtual Status Walk(int32_t start, v1::GraphType graph, const walkFunc& fn) = 0;

  // Holds the store lock for the caller's scope.
  virtual std::unique_lock<std::recursive_mutex> Lock() = 0;
};

// Records from start (in the graph) that match the query and, when types is
// not empty, have one of the types.
int32_t RecordCount(Store& store, int32_t start, v1::GraphType graph, std::string_view query,
                    const std::vector<int32_t>& types);

// The sum of the sizes of the records from start that match the query.
int64_t TotalVolume(Store& store, int32_t start, v1::GraphType graph, std::string_view query);

}  // namespace orvane

#endif  // ORVANE_STORE_STORE_H_
