// Random and extreme values in every field of every request, through the real
// server: it answers each call and its graphs stay whole.
#include <climits>
#include <random>
#include <set>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "server/server_process.h"
#include "store/store.h"

namespace orvane {
namespace {

using Stub = v1::OrvaneService::Stub;

// The requests do not depend on the replies, so with the same seed and standard library request
// number i is the same in each run, and the number printed on a failure can be used to find it
// again.
constexpr int kRequests = 4000;

// Makes the random values for the requests. Every draw comes from one generator, so adding,
// removing or reordering a single pick changes all the requests after it.
class Fuzzer {
 public:
  explicit Fuzzer(uint32_t seed) : random_(seed) {}

  // Both ends are included, and low must not be greater than high.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  int32_t id() {
    // One draw in three takes one of these nine, and the pick(0, 8) below must follow the length
    // of the list. The others fall in -5 to 300, which mixes low ids with negative ones.
    static const int32_t kExtremes[] = {
        INT32_MIN,     INT32_MIN + 1, -2,       -1, kSchemaId, kInputRootId,
        kOutputRootId, kFirstAddedId, INT32_MAX};
    return pick(0, 2) == 0 ? kExtremes[pick(0, 8)] : pick(-5, 300);
  }
  template <typename Enum>
  Enum anyEnum(int known) {
    // `known` is the number of values counted from 0, so 3 gives 0 to 2. One draw in five comes
    // from -3 to 1000 instead, and so can be a number the enum does not define.
    return static_cast<Enum>(pick(0, 4) == 0 ? pick(-3, 1000) : pick(0, known - 1));
  }
  // Valid UTF-8: the contract's strings must be, and the framework refuses others.
  std::string text(size_t longest = 40) {
    // Whole pieces are joined and never cut, which keeps multi-byte characters intact. The pick(0,
    // 26) below must match the 27 entries.
    static const char* const kPieces[] = {"=", ",", ":", "/", "..", "%", "\\", "empty", "Size",
                                          "Sizes", "Extension", "Modified", "Format", "Mime",
                                          "Duplicates", "<1KB", ">1GB", "0", "-1", "é", "名前",
                                          "\n", " ", "*", "puid", "orvane", "input_name"};
    std::string out;
    // One text in four is a hundred times the given length, so the default of 40 gives 4000 bytes.
    // As the last piece is added whole, a text can run up to nine bytes over.
    const size_t length = pick(0, 3) == 0 ? longest * 100 : pick(0, static_cast<int>(longest));
    while (out.size() < length) out += kPieces[pick(0, 26)];
    return out;
  }
  void entry(v1::FieldPath::Entry* e, int depth) {
    if (pick(0, 1)) e->set_namespace_(pick(0, 1) ? "orvane" : text(8));
    e->set_name(pick(0, 2) ? std::string(pick(0, 1) ? "input_name" : "checksum") : text(8));
    if (pick(0, 2) == 0) e->set_value(text(8));
    if (pick(0, 2) == 0) e->set_index(pick(-3, 5));
    // Depths 0 to 80 allow 81 nested entries, which with the messages around them stays below the
    // 100 levels that protobuf's parser accepts by default. A deeper request would be refused
    // before the server's own code saw it.
    if (depth < 80 && pick(0, 3) == 0) entry(e->mutable_contains(), depth + 1);
  }
  void path(v1::FieldPath* p) {
    // One path in six is long, with 50 to 150 entries. A count of 0 leaves a path that is present
    // but empty, which differs from one never set.
    const int entries = pick(0, 5) == 0 ? pick(50, 150) : pick(0, 4);
    for (int i = 0; i < entries; ++i) entry(p->add_entries(), 0);
  }
  void selection(v1::Selection* s) {
    // A selection of 10000 must repeat ids, as id() has far fewer distinct values to give.
    const int count = pick(0, 9) == 0 ? 10000 : pick(0, 20);
    for (int i = 0; i < count; ++i) s->add_id(id());
  }
  void metadata(google::protobuf::RepeatedPtrField<v1::Metadata>* list, int depth) {
    for (int n = pick(0, 3); n > 0; --n) {
      v1::Metadata* m = list->Add();
      // One entry in five has no field at all, but may still have children.
      if (pick(0, 4)) {
        m->mutable_field()->set_namespace_(pick(0, 1) ? "orvane" : text(6));
        m->mutable_field()->set_name(pick(0, 1) ? "input_name" : text(6));
        // About one value in 21 is 1 MiB long. A few of these in one reply are enough to pass the
        // 4 MiB limit that the test allows for.
        m->mutable_field()->set_value(pick(0, 20) == 0 ? std::string(1 << 20, 'v') : text(20));
      }
      // A list has 1.5 entries on average and one in three of them gets children, so each list
      // starts half a list below it and the trees stay small. The depth limit holds back the rare
      // long chain.
      if (depth < 40 && pick(0, 2) == 0) metadata(m->mutable_children(), depth + 1);
    }
  }
  void record(v1::GetRecordResponse* r) {
    r->set_typ(anyEnum<v1::RecordType>(9));
    r->set_path(text(30));
    // Adding a single byte to INT64_MAX leaves the 64-bit range, so such sizes put the summing of
    // volumes to the test.
    r->set_size(pick(0, 3) == 0 ? INT64_MAX : pick(-10, 100000));
    metadata(r->mutable_metadata(), 0);
  }

 private:
  std::mt19937 random_;
};

// Sends one request of a randomly chosen kind and returns the call's status; the reply is dropped.
// Many fields are set only half the time, so that absent values are tried as well as odd ones.
// Shutdown is not among the kinds, as it would end the server for the requests that follow.
grpc::Status one(Stub& stub, Fuzzer& f) {
  grpc::ClientContext c;
  // A call that hangs comes back as an error after 60 seconds and so fails the test instead of
  // blocking it.
  c.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  switch (f.pick(0, 15)) {
    case 0: {
      v1::GetStatusRequest r;
      r.set_status(f.id());
      v1::GetStatusResponse a;
      return stub.GetStatus(&c, r, &a);
    }
    case 1: {
      v1::PutJobRequest r;
      // Known and unknown action names, and the empty one. The job is not waited for, so later
      // requests can arrive while it is still running.
      static const char* const kSafe[] = {"uuid4", "uuid6", "uuid7", "crc", "bagit", "nope", ""};
      r.set_action(f.pick(0, 1) ? kSafe[f.pick(0, 6)] : f.text(10));
      if (f.pick(0, 1)) r.set_query(f.text());
      if (f.pick(0, 1)) f.selection(r.mutable_selection());
      v1::PutJobResponse a;
      return stub.PutJob(&c, r, &a);
    }
    case 2: {
      v1::CountRecordsRequest r;
      if (f.pick(0, 1)) r.set_id(f.id());
      if (f.pick(0, 1)) r.set_graph(f.anyEnum<v1::GraphType>(3));
      if (f.pick(0, 1)) r.set_query(f.text());
      for (int i = f.pick(0, 3); i > 0; --i) r.add_typs(f.anyEnum<v1::RecordType>(9));
      v1::CountRecordsResponse a;
      return stub.CountRecords(&c, r, &a);
    }
    case 3: {
      v1::TotalVolumeRequest r;
      if (f.pick(0, 1)) r.set_id(f.id());
      if (f.pick(0, 1)) r.set_graph(f.anyEnum<v1::GraphType>(3));
      if (f.pick(0, 1)) r.set_query(f.text());
      v1::TotalVolumeResponse a;
      return stub.TotalVolume(&c, r, &a);
    }
    case 4: {
      v1::CountFeaturesRequest r;
      if (f.pick(0, 1)) r.set_id(f.id());
      if (f.pick(0, 1)) r.set_graph(f.anyEnum<v1::GraphType>(3));
      if (f.pick(0, 1)) f.path(r.mutable_feature());
      v1::CountFeaturesResponse a;
      return stub.CountFeatures(&c, r, &a);
    }
    case 5: {
      v1::PreparedFeatureCountRequest r;
      r.set_report(f.anyEnum<v1::ReportType>(9));
      v1::PreparedFeatureCountResponse a;
      return stub.PreparedFeatureCount(&c, r, &a);
    }
    case 6: {
      v1::ListRecordsRequest r;
      if (f.pick(0, 1)) r.set_id(f.id());
      if (f.pick(0, 1)) r.set_graph(f.anyEnum<v1::GraphType>(3));
      if (f.pick(0, 1)) r.set_page(f.pick(0, 3) == 0 ? f.id() : f.pick(-2, 4));
      // Two draws give three cases: not set, set to false and set to true.
      if (f.pick(0, 1)) r.set_display(f.pick(0, 1));
      if (f.pick(0, 1)) r.set_query(f.text());
      for (int i = f.pick(0, 3); i > 0; --i) r.add_typs(f.anyEnum<v1::RecordType>(9));
      for (int i = f.pick(0, 3); i > 0; --i) f.path(r.add_fields());
      v1::ListRecordsResponse a;
      return stub.ListRecords(&c, r, &a);
    }
    case 7: {
      v1::GetRecordRequest r;
      r.set_id(f.id());
      v1::GetRecordResponse a;
      return stub.GetRecord(&c, r, &a);
    }
    case 8: {
      v1::PutRecordRequest r;
      if (f.pick(0, 1)) r.set_id(f.id());
      if (f.pick(0, 1)) r.set_graph(f.anyEnum<v1::GraphType>(3));
      if (f.pick(0, 3)) f.record(r.mutable_record());
      v1::PutRecordResponse a;
      return stub.PutRecord(&c, r, &a);
    }
    case 9: {
      v1::UpdateRecordRequest r;
      r.set_id(f.id());
      if (f.pick(0, 3)) f.record(r.mutable_record());
      v1::UpdateRecordResponse a;
      return stub.UpdateRecord(&c, r, &a);
    }
    case 10: {
      v1::UpdateFieldRequest r;
      r.set_id(f.id());
      if (f.pick(0, 1)) f.path(r.mutable_path());
      if (f.pick(0, 1)) r.set_overwrite(f.pick(0, 1));
      r.mutable_field()->set_namespace_(f.pick(0, 1) ? "orvane" : f.text(5));
      static const char* const kNames[] = {"input_name", "output_name", "output_location"};
      r.mutable_field()->set_name(f.pick(0, 1) ? kNames[f.pick(0, 2)] : f.text(5));
      r.mutable_field()->set_value(f.pick(0, 10) == 0 ? std::string(1 << 20, 'x') : f.text());
      v1::UpdateFieldResponse a;
      return stub.UpdateField(&c, r, &a);
    }
    case 11: {
      v1::LinkRecordsRequest r;
      if (f.pick(0, 1)) r.set_id(f.id());
      r.set_graph(f.anyEnum<v1::GraphType>(3));
      if (f.pick(0, 1)) r.set_origin(f.anyEnum<v1::GraphType>(3));
      if (f.pick(0, 1)) r.set_shift(f.pick(0, 1));
      // The ids come from the same range as the target id above, so a record can be asked to go
      // beneath itself or one of its own descendants.
      f.selection(r.mutable_records());
      v1::LinkRecordsResponse a;
      return stub.LinkRecords(&c, r, &a);
    }
    case 12: {
      v1::UnlinkRecordsRequest r;
      r.set_graph(f.anyEnum<v1::GraphType>(3));
      f.selection(r.mutable_records());
      v1::UnlinkRecordsResponse a;
      return stub.UnlinkRecords(&c, r, &a);
    }
    case 13: {
      v1::EditGraphRequest r;
      r.set_typ(f.anyEnum<v1::EditType>(5));
      r.set_id(f.id());
      r.set_graph(f.anyEnum<v1::GraphType>(3));
      f.selection(r.mutable_records());
      v1::EditGraphResponse a;
      return stub.EditGraph(&c, r, &a);
    }
    case 14: {
      v1::ValidateBagRequest r;
      r.set_path(f.text(20));
      r.set_fast(f.pick(0, 1) == 1);
      v1::ValidateBagResponse a;
      return stub.ValidateBag(&c, r, &a);
    }
    // Reached by the pick 15; its request has no fields to fill.
    default: {
      v1::PreparedFeatureAvailableResponse a;
      return stub.PreparedFeatureAvailable(&c, v1::PreparedFeatureAvailableRequest(), &a);
    }
  }
}

// Walks the tree depth first and stops at the first id met before, as happens when a record hangs
// under two parents. `seen` must start empty, and it holds the ids of the whole tree only if the
// result is true.
bool noIdTwice(const v1::ListRecordsResponse& node, std::set<int32_t>& seen) {
  if (!seen.insert(node.id()).second) return false;
  for (const auto& c : node.children()) {
    if (!noIdTwice(c, seen)) return false;
  }
  return true;
}

TEST(RequestFuzz, EveryRequestIsAnsweredAndTheGraphsStayWhole) {
  auto server = testing::ServerProcess::Start({"TZ=UTC"});
  Fuzzer fuzzer(20261215);
  for (int i = 0; i < kRequests; ++i) {
    const grpc::Status status = one(server->stub(), fuzzer);
    // Replies past the framework's 4 MiB default are refused on our side only.
    if (status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) continue;
    ASSERT_TRUE(status.ok()) << "request " << i << ": " << status.error_message() << "\n"
                             << server->Log();
  }
  for (v1::GraphType graph : {v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}) {
    grpc::ClientContext c1, c2;
    v1::ListRecordsRequest list;
    // The same id goes into both requests, so that the listing and the count cover the same part
    // of the graph.
    list.set_id(-1);
    list.set_graph(graph);
    v1::ListRecordsResponse whole;
    ASSERT_TRUE(server->stub().ListRecords(&c1, list, &whole).ok());
    std::set<int32_t> seen;
    EXPECT_TRUE(noIdTwice(whole, seen));
    v1::CountRecordsRequest count;
    count.set_id(-1);
    count.set_graph(graph);
    v1::CountRecordsResponse counted;
    ASSERT_TRUE(server->stub().CountRecords(&c2, count, &counted).ok());
    // `seen` includes the top node, so the server's count has to include it too. After a repeated
    // id the walk has stopped early, and this comparison can then fail as well.
    EXPECT_EQ(counted.count(), static_cast<int32_t>(seen.size()));
  }
  std::printf("%d fuzzed requests answered\n", kRequests);
}

}  // namespace
}  // namespace orvane
