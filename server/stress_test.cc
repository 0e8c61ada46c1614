// Many clients at once through the real server, for a few seconds: ingests,
// jobs, listings in every mode, counts, graph edits on random ids and renames.
// Whatever the interleaving, every call is answered, every listing is a tree,
// every task ends, and counts agree with what a listing finds.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"
#include "jobs/job.h"
#include "store/mem_store.h"
#include "server/server.h"
#include "server/server_process.h"
#include "jobs/sondrel_action.h"

namespace orvane {
namespace {

using Stub = v1::OrvaneService::Stub;
using Clock = std::chrono::steady_clock;

// Each client is one thread that makes its calls one after another, so at most six calls are in
// flight at a time.
constexpr int kClients = 6;
constexpr auto kDuration = std::chrono::seconds(4);

// Ids of a listing in preorder; false when an id stands twice.
bool collect(const v1::ListRecordsResponse& node, std::set<int32_t>& seen) {
  // The walk ends at the first repeat, so seen holds the whole listing only when the answer is
  // true. The node itself is inserted too, so the size of seen includes the root.
  if (!seen.insert(node.id()).second) return false;
  for (const auto& c : node.children()) {
    if (!collect(c, seen)) return false;
  }
  return true;
}

// Calls the handlers of a server object directly, with the stub's signatures:
// the same load without a transport, so that ThreadSanitizer sees only our
// own code (Debian's gRPC is not built for it).
class DirectStub {
 public:
  // Keeps a reference only; the server must outlive the stub.
  explicit DirectStub(orvaneServiceServer& server) : server_(server) {}
// Builds one forwarding method from a call's name, which must also be the stem of its request and
// response types. The handler gets a null server context, and the client context is dropped, so
// deadlines have no effect here.
#define ORVANE_DIRECT(Method)                                                        \
  grpc::Status Method(grpc::ClientContext*, const v1::Method##Request& request,     \
                      v1::Method##Response* response) {                             \
    return server_.Method(nullptr, &request, response);                             \
  }
  ORVANE_DIRECT(GetStatus)
  ORVANE_DIRECT(PutFilePath)
  ORVANE_DIRECT(PutJob)
  ORVANE_DIRECT(CountRecords)
  ORVANE_DIRECT(UpdateField)
  ORVANE_DIRECT(UnlinkRecords)
  ORVANE_DIRECT(EditGraph)
  ORVANE_DIRECT(LinkRecords)
#undef ORVANE_DIRECT
  grpc::Status ListRecords(grpc::ClientContext*, const v1::ListRecordsRequest& request,
                           v1::ListRecordsResponse* response) {
    return server_.ListRecords(nullptr, &request, response);
  }

 private:
  orvaneServiceServer& server_;
};

// One client with its own random sequence. It is a template so that the gRPC stub and DirectStub
// take exactly the same kinds of calls. The generator is not locked, so each thread needs a Client
// of its own; the stub and the folder list are references and must outlive it.
template <typename StubType>
class Client {
 public:
  Client(StubType& stub, int seed, const std::vector<std::string>& folders)
      : stub_(stub), random_(seed), folders_(folders) {}

  // One random call; false when the server answered with an error status.
  bool step(std::vector<int32_t>& tasks, std::string& failure) {
    grpc::ClientContext context;
    // Over gRPC, a call that hangs comes back after 30 seconds as an error status and so fails the
    // test instead of blocking it.
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    grpc::Status status;
    // The range takes in negative ids, among them the -1 used for a whole graph, and ids that may
    // not have been issued yet.
    const int32_t id = pick(-2, 400);
    const auto graph = static_cast<v1::GraphType>(pick(0, 3));
    // Twelve equal draws: listings, links and graph edits have two cases each and come up one time
    // in six, the other calls one time in twelve.
    switch (pick(0, 11)) {
      case 0: {
        v1::PutFilePathRequest r;
        r.set_path(folders_[pick(0, static_cast<int>(folders_.size()) - 1)]);
        v1::PutFilePathResponse a;
        status = stub_.PutFilePath(&context, r, &a);
        tasks.push_back(a.status());
        break;
      }
      case 1: {
        // A job may fail for some of these names. That is allowed: the call must still answer with
        // an OK status, and its task must end.
        static const char* const kActions[] = {"sha256", "md5",  "uuid4",  "uuid7",
                                               "crc",    "nope", "sondrel"};
        v1::PutJobRequest r;
        r.set_action(kActions[pick(0, 6)]);
        v1::PutJobResponse a;
        status = stub_.PutJob(&context, r, &a);
        tasks.push_back(a.status());
        break;
      }
      case 2:
      case 3: {
        v1::ListRecordsRequest r;
        // Three listings in four start at -1, the others at the random id.
        r.set_id(pick(0, 3) == 0 ? id : -1);
        r.set_graph(graph);
        r.set_display(pick(0, 1) == 1);
        // Mode 0 sets neither query nor page, mode 1 filters, and mode 2 asks for one of the pages
        // 1 to 3.
        const int mode = pick(0, 2);
        if (mode == 1) r.set_query(pick(0, 1) ? "Extension=txt" : "Sizes=<1KB,0");
        if (mode == 2) r.set_page(pick(1, 3));
        v1::ListRecordsResponse a;
        status = stub_.ListRecords(&context, r, &a);
        std::set<int32_t> seen;
        // A repeated id is reported through the failure text alone: step still returns true here,
        // and runClients stops on the text.
        if (status.ok() && !collect(a, seen)) failure = "a listing holds an id twice";
        break;
      }
      case 4: {
        v1::CountRecordsRequest r;
        r.set_id(-1);
        r.set_graph(graph);
        v1::CountRecordsResponse a;
        status = stub_.CountRecords(&context, r, &a);
        break;
      }
      case 5:
      case 6: {
        v1::LinkRecordsRequest r;
        r.set_id(pick(0, 4) == 0 ? id : -1);
        const bool out = pick(0, 1) == 1;
        r.set_graph(out ? v1::GRAPH_TYPE_OUTPUT : v1::GRAPH_TYPE_INPUT);
        // The origin is the opposite graph, and one request in five leaves it unset.
        if (pick(0, 4) > 0) r.set_origin(out ? v1::GRAPH_TYPE_INPUT : v1::GRAPH_TYPE_OUTPUT);
        r.set_shift(pick(0, 3) > 0);
        // The count is drawn once, when the loop starts. Ids are drawn independently, so a request
        // can name the same id twice, or -1.
        for (int i = pick(1, 12); i > 0; --i) r.mutable_records()->add_id(pick(-1, 400));
        v1::LinkRecordsResponse a;
        status = stub_.LinkRecords(&context, r, &a);
        break;
      }
      case 7: {
        v1::UnlinkRecordsRequest r;
        r.set_graph(graph);
        for (int i = pick(1, 5); i > 0; --i) r.mutable_records()->add_id(pick(-1, 400));
        v1::UnlinkRecordsResponse a;
        status = stub_.UnlinkRecords(&context, r, &a);
        break;
      }
      case 8:
      case 9: {
        v1::EditGraphRequest r;
        // No records are added to the request, so edits that work on a list of them meet an empty
        // one.
        r.set_typ(static_cast<v1::EditType>(pick(0, 5)));
        r.set_id(id);
        r.set_graph(graph);
        v1::EditGraphResponse a;
        status = stub_.EditGraph(&context, r, &a);
        break;
      }
      case 10: {
        v1::UpdateFieldRequest r;
        r.set_id(id);
        r.set_overwrite(true);
        r.mutable_field()->set_namespace_("orvane");
        r.mutable_field()->set_name(pick(0, 1) ? "input_name" : "output_name");
        // With only 51 values shared by all clients, equal names come up often.
        r.mutable_field()->set_value("renamed " + std::to_string(pick(0, 50)));
        v1::UpdateFieldResponse a;
        status = stub_.UpdateField(&context, r, &a);
        break;
      }
      default: {
        v1::GetStatusRequest r;
        // Covers -1 and indexes not issued yet; these too must be answered with an OK status.
        r.set_status(pick(-1, 50));
        v1::GetStatusResponse a;
        status = stub_.GetStatus(&context, r, &a);
        break;
      }
    }
    if (!status.ok()) failure = "error status: " + status.error_message();
    return status.ok();
  }

 private:
  // Both ends are included, so pick(0, 3) == 0 holds one time in four.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  StubType& stub_;
  std::mt19937 random_;
  const std::vector<std::string>& folders_;
};

std::vector<std::string> makeFolders(const platform::TestTempDir& dir) {
  std::vector<std::string> folders;
  for (int f = 0; f < 4; ++f) {
    const std::string folder = dir.Join("f" + std::to_string(f));
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/sub").c_str(), 0755);
    for (int i = 0; i < 12; ++i) {
      // Files 0, 3, 6 and 9 go to sub and the other eight beside it. Sizes grow by 37 bytes, from
      // the empty file 0 to 407 bytes for file 11. The directories must exist by now, since an
      // ofstream does not create them.
      std::ofstream(folder + (i % 3 ? "/" : "/sub/") + "file" + std::to_string(i) + ".txt")
          << std::string(i * 37, 'x');
    }
    folders.push_back(folder);
  }
  return folders;
}

struct Load {
  int64_t calls = 0;
  std::vector<int32_t> tasks;
};

// kClients threads of random calls for kDuration; failures are test failures.
template <typename StubType>
Load runClients(StubType& stub, const std::vector<std::string>& folders) {
  // Atomic because the clients add to it while running; the task list and the failures are merged
  // under mu, once per client at its end.
  std::atomic<int64_t> calls{0};
  std::mutex mu;
  Load load;
  std::vector<std::string> failures;
  const auto end = Clock::now() + kDuration;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The number c is copied since the loop changes it; the rest is captured by reference and
    // stays alive until the joins below.
    clients.emplace_back([&, c] {
      // Fixed seeds, 1000 to 1005, give each client the same random draws in every run; only the
      // interleaving differs.
      Client<StubType> client(stub, 1000 + c, folders);
      std::vector<int32_t> mine;
      std::string failure;
      // The clock is read between calls, so a call begun just before the end still runs to its
      // answer. A failure stops this client and leaves the others running.
      while (Clock::now() < end && failure.empty()) {
        client.step(mine, failure);
        ++calls;
      }
      std::lock_guard<std::mutex> lock(mu);
      load.tasks.insert(load.tasks.end(), mine.begin(), mine.end());
      if (!failure.empty()) failures.push_back(failure);
    });
  }
  for (auto& t : clients) t.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  load.calls = calls;
  std::printf("%lld calls in %lld s from %d clients, %zu tasks\n",
              static_cast<long long>(load.calls), static_cast<long long>(kDuration.count()),
              kClients, load.tasks.size());
  return load;
}

TEST(Stress, ManyClientsKeepTheGraphsWhole) {
  platform::TestTempDir dir;
  const std::vector<std::string> folders = makeFolders(dir);
  auto server = testing::ServerProcess::Start({"TZ=UTC"});
  const Load load = runClients(server->stub(), folders);

  // The tasks must have ended before the graphs are compared below; otherwise a running ingest
  // could add records between the listing and the count.
  for (int32_t index : load.tasks) {
    const v1::GetStatusResponse status = server->WaitForStatus(index);
    EXPECT_TRUE(status.status() == v1::STATUS_TYPE_DONE ||
                status.status() == v1::STATUS_TYPE_FAILED)
        << "task " << index << " ended as " << status.status();
  }
  for (v1::GraphType graph : {v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}) {
    v1::ListRecordsRequest list;
    list.set_id(-1);
    list.set_graph(graph);
    v1::ListRecordsResponse whole;
    grpc::ClientContext listContext;
    ASSERT_TRUE(server->stub().ListRecords(&listContext, list, &whole).ok());
    std::set<int32_t> seen;
    EXPECT_TRUE(collect(whole, seen)) << "graph " << graph << " holds a record twice";
    v1::CountRecordsRequest count;
    count.set_id(-1);
    count.set_graph(graph);
    v1::CountRecordsResponse counted;
    // A gRPC client context serves a single call, hence a new one for each.
    grpc::ClientContext countContext;
    ASSERT_TRUE(server->stub().CountRecords(&countContext, count, &counted).ok());
    // seen includes the root, so the two agree only if the count includes it as well.
    EXPECT_EQ(counted.count(), static_cast<int32_t>(seen.size())) << "graph " << graph;
  }
  v1::ShutdownResponse bye;
  grpc::ClientContext byeContext;
  ASSERT_TRUE(server->stub().Shutdown(&byeContext, v1::ShutdownRequest(), &bye).ok());
  EXPECT_TRUE(bye.success());
  EXPECT_EQ(server->WaitForExit(), 0);
}

// The same load on the handlers in this process: what ThreadSanitizer runs.
TEST(StressInProcess, HandlersStoreAndTasksShareSafely) {
  platform::TestTempDir dir;
  const std::vector<std::string> folders = makeFolders(dir);
  // Declared outside the block so that it outlives the server, which holds a reference to it, and
  // can be read afterwards.
  std::unique_ptr<MemStore> store = NewMemStore();
  {
    orvaneServiceServer server(
        *store,
        [](const std::string& a, const std::string& f, Store& s, TaskProgress* p, const JobScope& scope) {
          return Job(a, f, s, NewSondrelAction, NewSondrelArchiveAction, p, 1, scope);
        },
        [] {});
    DirectStub stub(server);
    const Load load = runClients(stub, folders);
    EXPECT_GT(load.calls, 0);
  }  // waits for every task it started
  // With the server gone no task writes any more, so the listing and the count see the same store.
  for (v1::GraphType graph : {v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}) {
    auto whole = store->ListRecords(-1, graph, ListingMode::kWhole, 0, false, "", {}, {});
    ASSERT_TRUE(whole.has_value());
    std::set<int32_t> seen;
    EXPECT_TRUE(collect(*whole, seen)) << "graph " << graph << " holds a record twice";
    EXPECT_EQ(RecordCount(*store, -1, graph, "", {}), static_cast<int32_t>(seen.size()));
  }
}

}  // namespace
}  // namespace orvane
