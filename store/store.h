// The record store: every record the server has made, and the input and output
// graphs over them. Every server subsystem reaches the records through Store.
//
// Ids are dense and never reused; no record ever leaves the store, only graphs.
// An id of -1 stands for the root of the graph named in the same call. Ids
// outside the store are answered softly: no listing, no record, no change. A
// graph argument names the output graph with GRAPH_TYPE_OUTPUT and the input
// graph with any other value, unless an operation says otherwise.
//
// Locking: the store has one lock, a recursive mutex. Every operation holds it
// for its whole run, so each is atomic with respect to every other, and a Walk
// holds it while its callback runs. Being recursive, it lets a callback call
// the store again and lets code outside the store that must make several
// operations one, or change a record in place, hold Lock() across them.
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
#include "store/virtual_contents.h"
#include "base/mutex.h"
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
  // page of 100, in preorder, of the graph's records that match the query and
  // the types (records typed as roots always count).
  kPage,
};

// Called by Walk with the stored record (read only: every change goes through
// an operation, so that a workspace sees it; the lock is held), its id and its
// depth below the start (0 for the start itself).
using walkFunc = std::function<Status(const Record& record, int32_t id, int32_t depth)>;

// Each operation below holds the store lock for its whole run ("Locks: the
// store"); Walk holds it while its callback runs too.
class Store {
 public:
  virtual ~Store() = default;

  // Adds one to the count of value under the report key; a key or value seen
  // for the first time starts from zero.
  // Returns nothing. Locks: the store.
  virtual void AddReport(std::string_view key, std::string_view value) = 0;

  // Hands the children of old to neu. When neu is old's parent (flattening),
  // they go after neu's own children, unsorted until the next insertion, and
  // old leaves the graph. When neu is one of old's children (insertion), neu
  // takes the others after its own and becomes old's only child. Any other
  // pair, or an id outside the store, changes nothing.
  // Returns nothing. Locks: the store.
  virtual void AdoptChildren(int32_t old, int32_t neu, v1::GraphType graph) = 0;

  // Appends node at the end of the record's top-level metadata.
  // Returns nothing. Locks: the store.
  virtual void AppendMetadata(int32_t id, MetaNode node) = 0;

  // Attaches child under parent (-1: the graph's root) in name order, unless
  // child is in the graph already, either id is outside the store, or child is
  // parent itself, one of its ancestors or the root.
  // Returns nothing. Locks: the store.
  virtual void AttachChild(int32_t parent, int32_t child, v1::GraphType graph) = 0;

  // Returns a copy of the contents last put for the virtual file id; none when
  // nothing was put. Locks: the store.
  virtual std::optional<VirtualContents> Contents(int32_t id) = 0;

  // Moves the record into the first directory or virtual directory after it
  // among its siblings or, failing that, after the nearest of its ancestors
  // that has one after it; the record stays when there is none. Only the
  // input and output graphs are edited.
  // Returns nothing. Locks: the store.
  virtual void Down(v1::GraphType graph, int32_t id) = 0;

  // Returns whether the graph's root has no children; true for a graph other
  // than input and output. Locks: the store.
  virtual bool Empty(v1::GraphType graph) = 0;

  // Returns the values found at path in the records a Walk from id visits,
  // each with how often it was found: highest count first, the empty value
  // (named "empty") last. No path, or an empty one, counts nothing.
  // Locks: the store.
  virtual v1::CountFeaturesResponse FeatureReport(int32_t id, v1::GraphType graph,
                                                  const Path* path) = 0;

  // Returns a copy of the record; none for an id outside the store.
  // Locks: the store.
  virtual std::optional<Record> Get(int32_t id) = 0;

  // Returns the ids, ascending, of the added records (kFirstAddedId on),
  // whatever graph holds them, that the job filter accepts (see parseFilter).
  // Locks: the store while it reads the records; the filter is compiled first.
  virtual std::vector<int32_t> Ids(std::string_view filter) = 0;

  // Returns the sum of the sizes of the file records among ids (ids outside
  // the store count nothing), stopping at the largest 64-bit value. Locks:
  // the store, once.
  virtual int64_t FileBytes(const std::vector<int32_t>& ids) = 0;

  // Links the records of ids into the target graph under parent (-1: the
  // target's root). Ids outside the store are dropped; a parent outside it
  // changes nothing. With origin GRAPH_TYPE_UNSPECIFIED, each record not in the
  // target yet goes under parent. A copy (no shift), or a shift out of the
  // input graph, puts each record that has no place in the target yet under
  // its origin parent when that parent is among ids, else under parent; the
  // shift then takes the records out of the input graph, where they keep their
  // places. A shift out of any other graph puts the records back in the places
  // they kept in the target, and takes them out of the origin for good.
  // Returns nothing. Locks: the store.
  virtual void LinkRecords(v1::GraphType target, v1::GraphType origin, int32_t parent,
                           std::vector<int32_t> ids, bool shift) = 0;

  // Returns a listing that starts at the record id (-1: the graph's root) and
  // holds below it what mode says. Records are named as Name says when display
  // is set, by their paths when not; each carries one field per path in fields.
  // query narrows kPruned and kPage, types narrows kPage, and page (counting
  // from 1) is read by kPage alone. Returns none for an id outside the store
  // and for a page below 1 or beyond the last. Locks: the store.
  virtual std::optional<v1::ListRecordsResponse> ListRecords(int32_t id, v1::GraphType graph,
                                                             ListingMode mode, int32_t page,
                                                             bool display, std::string_view query,
                                                             const std::vector<int32_t>& types,
                                                             const std::vector<Path>& fields) = 0;

  // Returns the record's name as listings show it: in the output graph its
  // output name, else its input name, else its path; in any other graph its
  // input name, else its path. Empty for an id outside the store.
  // Locks: the store.
  virtual std::string Name(v1::GraphType graph, int32_t id) = 0;

  // Returns the record's parent in the graph; 0 when it has none, and for a
  // graph other than input and output. Locks: the store.
  virtual int32_t Parent(v1::GraphType graph, int32_t id) = 0;

  // Takes every record out of the graph, leaving its root alone; the records
  // stay in the store.
  // Returns nothing. Locks: the store.
  virtual void Purge(v1::GraphType graph) = 0;

  // Adds record to the store under the next id and attaches it under parent
  // (-1: the graph's root) in name order; under a parent outside the store it
  // stands in no graph. Returns its id. Locks: the store.
  virtual int32_t PutChild(int32_t parent, Record record, v1::GraphType graph) = 0;

  // Keeps contents as those of the virtual file id, replacing any kept before;
  // the id is not checked.
  // Returns nothing. Locks: the store.
  virtual void PutContents(int32_t id, VirtualContents contents) = 0;

  // Returns one prepared report's values with their counts, sorted as that
  // report is read; empty for a type that holds no data. Locks: the store.
  virtual v1::PreparedFeatureCountResponse Report(v1::ReportType type) = 0;

  // Returns the prepared reports that hold data, in their fixed order with
  // duplicates last, and a digest text of the files and volumes in both
  // graphs (none when no report holds data); with the request's
  // duplicates_by_algorithm, the digest counts duplicate files by walking
  // every record. Locks: the store.
  virtual v1::PreparedFeatureAvailableResponse Reports(
      const v1::PreparedFeatureAvailableRequest& request) = 0;

  // Takes child out of parent's children list; its parent link stays.
  // Returns nothing. Locks: the store.
  virtual void RemoveChild(int32_t parent, int32_t child, v1::GraphType graph) = 0;

  // Puts node in place of the first of the record's top-level metadata nodes
  // for which earlier answers true, removes the later ones it answers true
  // for, and appends node at the end when there is none. Without a node,
  // only removes them (and changes nothing when there is none).
  // Returns the nodes taken out, in the order they stood; none, node going
  // nowhere, for an id outside the store. Locks: the store, earlier running
  // with it held.
  virtual std::vector<MetaNode> ReplaceMetadata(int32_t id,
                                                const std::function<bool(const MetaNode&)>& earlier,
                                                std::optional<MetaNode> node) = 0;

  // Takes one back from the count of value under the report key: the count
  // of a result that another took the place of. A count that reaches zero
  // goes, and a key left without values with it, so that every report
  // answers as if the value had never been counted. A value not counted
  // (a node a client wrote itself never was) changes nothing: no count
  // goes below zero.
  // Returns nothing. Locks: the store.
  virtual void TakeBackReport(std::string_view key, std::string_view value) = 0;

  // Takes records of ids out of the graph for good: a record without children
  // always, a record with children once all of them go too, and then with
  // everything below it. Ids outside the store are dropped; the records stay
  // in the store.
  // Returns nothing. Locks: the store.
  virtual void UnlinkRecords(v1::GraphType graph, std::vector<int32_t> ids) = 0;

  // Moves the record out of its parent: into the nearest directory or virtual
  // directory before the parent among the parent's siblings (down to the last
  // such one nested at the end of it), or else into its grandparent. A record
  // whose parent is the root stays. Only the input and output graphs are
  // edited.
  // Returns nothing. Locks: the store.
  virtual void Up(v1::GraphType graph, int32_t id) = 0;

  // Writes field into the record's metadata as WriteField does (metadata.h);
  // as the record's name may change, its siblings are sorted anew at the next
  // insertion. Writing output_location also names the output root after it.
  // Returns nothing. Locks: the store.
  virtual void UpdateField(int32_t id, const Path* path, bool overwrite, const Field& field) = 0;

  // Replaces the record, its siblings to be sorted anew at the next insertion.
  // The schema record is never replaced.
  // Returns nothing. Locks: the store.
  virtual void UpdateRecord(int32_t id, Record record) = 0;

  // Calls fn on each record of ids, in the order given, with a depth of 0;
  // ids outside the store are skipped. Returns the first failure fn returns,
  // which ends the visit, or ok, also when fn ends it with Status::Stop().
  // Locks: the store, fn running with it held.
  virtual Status Visit(const std::vector<int32_t>& ids, const walkFunc& fn) = 0;

  // Lets edit change the record's metadata in place, and notes the record as
  // changed; a name the edit changes sorts its siblings anew at the next
  // insertion. An id outside the store changes nothing and edit is not
  // called. For many small changes made as one (an import), where a
  // whole-record UpdateRecord per change would copy every record.
  // Returns nothing. Locks: the store, edit running with it held.
  virtual void EditMetadata(int32_t id, const std::function<void(MetaList&)>& edit) = 0;

  // Calls fn on start (-1: the graph's root) and every record below it in
  // preorder; GRAPH_TYPE_UNSPECIFIED visits every added record in id order
  // instead. A start outside the store visits nothing. Returns the first
  // failure fn returns, which ends the walk, or ok, also when fn ends the walk
  // early with Status::Stop(). Locks: the store, fn running with
  // it held; fn may call the store again.
  virtual Status Walk(int32_t start, v1::GraphType graph, const walkFunc& fn) = 0;

  // Returns a hold on the store lock, released when it goes out of scope; any
  // operation may be called while it is held. The compiler's lock checks do
  // not follow this hold, so the store's own code never relies on it.
  // Locks: the store, until the hold ends.
  virtual std::unique_lock<RecursiveMutex> Lock() = 0;
};

// Returns how many of the records a Walk from start visits match the query
// and, when types is not empty, have one of the types. Locks: the store, for
// the walk.
int32_t RecordCount(Store& store, int32_t start, v1::GraphType graph, std::string_view query,
                    const std::vector<int32_t>& types);

// Returns the sum of the sizes of the records a Walk from start visits that
// match the query and, when types is not empty, have one of the types; a sum
// beyond the range of int64_t stays at its bound. Locks: the store, for the
// walk.
int64_t TotalVolume(Store& store, int32_t start, v1::GraphType graph, std::string_view query,
                    const std::vector<int32_t>& types = {});

}  // namespace orvane

#endif  // ORVANE_STORE_STORE_H_
