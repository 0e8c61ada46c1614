// What a workspace costs, through the real server, side by side in one run:
//
//   workspace_benchmark [TREE [LARGE]]
//
// 1. Over TREE (100,000 small files, made when missing; skipped when TREE is
//    "-"): an ingest and a
//    sha256 job on a server without a workspace and on one with a fresh
//    workspace, in alternating runs (medians of three), and the UpdateField
//    round trip (p50, p99, worst) with a workspace, on an idle server and
//    while an ingest runs.
// 2. Over LARGE (1,000,000 small files, made when missing; skipped when
//    LARGE is "-"): one server ingests it into a workspace and runs md5,
//    sha256 and identification; its resident memory is read, it shuts down,
//    and a second server reopens the workspace: the time until it answers,
//    its resident memory against the first one's, and the file's bytes per
//    record.
// A third argument names the workspace file and keeps it afterwards.
// A step that fails ends the benchmark with an error instead of a figure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "bench/bench_checks.h"
#include "bench/timing.h"
#include "bench/bench_tree.h"
#include "bench/server_tasks.h"
#include "server/server_process.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvane::Result;
using orvane::Status;
using orvane::testing::ServerProcess;
namespace bench = orvane::bench;
using orvane::bench::Median;
using orvane::bench::Seconds;
namespace v1 = orvane::v1;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void RemoveWorkspace(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix);
}

// Starts a task and waits for it; the seconds from the call to its end.
Result<double> Task(ServerProcess& server, const std::function<Result<int32_t>()>& begin,
                    const std::string& what) {
  const auto start = Clock::now();
  Result<int32_t> started = begin();
  if (!started.ok()) return started.status();
  if (Status s = bench::WaitForTask(server, started.value(), what); !s.ok()) return s;
  return Seconds(Clock::now() - start);
}

// One UpdateField round trip, in milliseconds.
Result<double> UpdateField(ServerProcess& server, int i) {
  v1::UpdateFieldRequest request;
  request.set_id(orvane::kOutputRootId);
  request.set_overwrite(true);
  request.mutable_field()->set_namespace_("dc");
  request.mutable_field()->set_name("description");
  request.mutable_field()->set_value("edit " + std::to_string(i));
  v1::UpdateFieldResponse response;
  grpc::ClientContext context;
  const auto start = Clock::now();
  if (Status s = bench::CheckCall("UpdateField", server.stub().UpdateField(&context, request, &response));
      !s.ok()) {
    return s;
  }
  return Seconds(Clock::now() - start) * 1000;
}

Status SideBySide(const std::string& tree, const std::string& file) {
  std::vector<double> ingest[2], sha256[2];
  for (int run = 0; run < 6; ++run) {
    const int kept = run % 2;
    RemoveWorkspace(file);
    Result<std::unique_ptr<ServerProcess>> server =
        bench::StartServer(kept ? std::vector<std::string>{"-workspace", file} : std::vector<std::string>{});
    if (!server.ok()) return server.status();
    ServerProcess& s = *server.value();
    Result<double> took = Task(s, [&] { return bench::StartIngest(s, tree); }, "ingest of " + tree);
    if (!took.ok()) return took.status();
    ingest[kept].push_back(took.value());
    took = Task(s, [&] { return bench::StartJob(s, "sha256"); }, "sha256 job");
    if (!took.ok()) return took.status();
    sha256[kept].push_back(took.value());
  }
  std::printf("ingest of 100,000 files (median of 3): %.3f s without a workspace, %.3f s with, ratio %.2f\n",
              Median(ingest[0]), Median(ingest[1]), Median(ingest[1]) / Median(ingest[0]));
  std::printf("sha256 job over them (median of 3):    %.3f s without a workspace, %.3f s with, ratio %.2f\n",
              Median(sha256[0]), Median(sha256[1]), Median(sha256[1]) / Median(sha256[0]));

  // Round trips on the last server with a workspace, idle and during an ingest.
  RemoveWorkspace(file);
  Result<std::unique_ptr<ServerProcess>> server = bench::StartServer({"-workspace", file});
  if (!server.ok()) return server.status();
  ServerProcess& s = *server.value();
  std::vector<double> idle, busy;
  for (int i = 0; i < 1000; ++i) {
    Result<double> ms = UpdateField(s, i);
    if (!ms.ok()) return ms.status();
    idle.push_back(ms.value());
  }
  Result<int32_t> ingest_task = bench::StartIngest(s, tree);
  if (!ingest_task.ok()) return ingest_task.status();
  std::atomic<bool> done{false};
  Status waited;
  std::thread waiter([&] {
    waited = bench::WaitForTask(s, ingest_task.value(), "ingest of " + tree);
    done = true;
  });
  for (int i = 0; !done; ++i) {
    Result<double> ms = UpdateField(s, i);
    if (!ms.ok()) {
      waiter.join();
      return ms.status();
    }
    busy.push_back(ms.value());
  }
  waiter.join();
  if (!waited.ok()) return waited;
  std::printf("UpdateField round trip, idle (%zu calls):         p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n",
              idle.size(), Percentile(idle, 0.5), Percentile(idle, 0.99), Percentile(idle, 1));
  std::printf("UpdateField round trip, during ingest (%zu calls): p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n",
              busy.size(), Percentile(busy, 0.5), Percentile(busy, 0.99), Percentile(busy, 1));
  return Status();
}

Status Reopen(const std::string& large, const std::string& file) {
  RemoveWorkspace(file);
  long fresh_kib = 0;
  int64_t records = 0;
  {
    Result<std::unique_ptr<ServerProcess>> server = bench::StartServer({"-workspace", file});
    if (!server.ok()) return server.status();
    ServerProcess& s = *server.value();
    if (Result<double> t = Task(s, [&] { return bench::StartIngest(s, large); }, "ingest of " + large); !t.ok()) {
      return t.status();
    } else {
      std::printf("1M: ingest %.1f s", t.value());
    }
    for (const char* action : {"md5", "sha256", "sondrel"}) {
      Result<double> t = Task(s, [&] { return bench::StartJob(s, action); }, std::string(action) + " job");
      if (!t.ok()) return t.status();
      std::printf(", %s %.1f s", action, t.value());
    }
    std::printf("\n");
    fresh_kib = bench::ResidentKiB(s.pid());
    v1::CountRecordsRequest count;
    count.set_graph(v1::GRAPH_TYPE_UNSPECIFIED);
    v1::CountRecordsResponse counted;
    grpc::ClientContext context;
    if (Status c = bench::CheckCall("CountRecords", s.stub().CountRecords(&context, count, &counted)); !c.ok()) {
      return c;
    }
    records = counted.count();
    grpc::ClientContext stop;
    v1::ShutdownResponse bye;
    if (Status c = bench::CheckCall("Shutdown", s.stub().Shutdown(&stop, v1::ShutdownRequest(), &bye)); !c.ok()) {
      return c;
    }
    if (s.WaitForExit(600) != 0) return Status::Error("the server did not shut down cleanly");
  }
  // Timed until the first call is answered, tried every 10 ms on a fresh
  // channel: a channel's own retries back off by a second.
  const int port = orvane::testing::FreePort();
  const auto start = Clock::now();
  ServerProcess reopened({"-port", std::to_string(port), "-workspace", file}, {"TZ=UTC"});
  double reopen = -1;
  while (Seconds(Clock::now() - start) < 120) {
    auto channel = grpc::CreateChannel("localhost:" + std::to_string(port), grpc::InsecureChannelCredentials());
    auto stub = v1::OrvaneService::NewStub(channel);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(50));
    v1::GetWorkspaceResponse where;
    if (stub->GetWorkspace(&context, v1::GetWorkspaceRequest(), &where).ok()) {
      reopen = Seconds(Clock::now() - start);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (reopen < 0) return Status::Error("the reopened server never answered; its log:\n" + reopened.Log());
  const long reopened_kib = bench::ResidentKiB(reopened.pid());
  uintmax_t bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(file + suffix, ec);
    if (!ec) bytes += n;
  }
  std::printf("1M: %lld records (md5, sha256, one identification each) reopened and answering in %.2f s\n",
              static_cast<long long>(records), reopen);
  std::printf("1M: resident memory %.0f MiB reopened against %.0f MiB fresh, ratio %.2f\n",
              reopened_kib / 1024.0, fresh_kib / 1024.0,
              static_cast<double>(reopened_kib) / static_cast<double>(fresh_kib));
  std::printf("1M: workspace file %.0f MiB, %.0f bytes per record\n", bytes / 1048576.0,
              static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(1, records)));
  return Status();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tree = argc > 1 ? argv[1] : "/tmp/orvane-ingest-bench";
  const std::string large = argc > 2 ? argv[2] : "/tmp/orvane-workspace-bench-1m";
  // A third argument keeps the workspace there afterwards, to look into.
  const std::string file = argc > 3 ? argv[3] : "/tmp/orvane-workspace-bench.orvane";
  struct stat st;
  if (tree != "-") {
    if (stat(tree.c_str(), &st) != 0) bench::MakeTree(tree, 10);
    if (Status s = SideBySide(tree, file); !s.ok()) return bench::Fail(s);
  }
  if (large != "-") {
    if (stat(large.c_str(), &st) != 0) bench::MakeTree(large, 100);
    if (Status s = Reopen(large, file); !s.ok()) return bench::Fail(s);
  }
  if (argc <= 3) RemoveWorkspace(file);
  return 0;
}
