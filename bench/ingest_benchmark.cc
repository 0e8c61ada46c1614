// Ingest through the contract against find(1) on the same tree: 100,000 files in
// nested folders with realistic names. Prints the medians of several warm runs
// of an ingest on one thread (orvaneServer -threads 1) and on every core, side
// by side with find's, the server's resident memory per record, and the worst latency of input-root
// listings answered while an ingest runs. A step that fails (the ingest, its
// wait, a listing, find) stops the benchmark with an error instead of a figure.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "bench/bench_checks.h"
#include "bench/timing.h"
#include "bench/bench_tree.h"
#include "bench/server_tasks.h"
#include "server/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::Result;
using orvane::Status;
constexpr int kRuns = 5;

Result<double> timeFind(const std::string& root) {
  const auto start = Clock::now();
  const std::string command = "find '" + root + "' -printf '%p %s %A@ %T@ %C@ %B@\\n' >/dev/null";
  Status ran = orvane::bench::RunCommand(command);
  if (!ran.ok()) return ran;
  return orvane::bench::Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "/tmp/orvane-ingest-bench";
  struct stat st;
  if (stat(root.c_str(), &st) != 0) orvane::bench::MakeTree(root, 10);
  if (Result<double> warm = timeFind(root); !warm.ok()) {  // warms the cache
    return orvane::bench::Fail(warm.status());
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<double> find, ingest, ingest_one;
  double worstListing = 0;
  int listings = 0;
  long kibPerRun = 0;
  // The timed runs ingest alone, on one thread and on every core in turn; one
  // more run (every core) measures listings meanwhile.
  for (int step = 0; step <= 2 * kRuns; ++step) {
    const bool listing = step == 2 * kRuns;
    const bool one_thread = !listing && step % 2 == 1;
    if (!listing && !one_thread) {
      Result<double> took = timeFind(root);
      if (!took.ok()) return orvane::bench::Fail(took.status());
      find.push_back(took.value());
    }

    Result<std::unique_ptr<orvane::testing::ServerProcess>> started =
        orvane::bench::StartServer(one_thread ? std::vector<std::string>{"-threads", "1"}
                                              : std::vector<std::string>{});
    if (!started.ok()) return orvane::bench::Fail(started.status());
    orvane::testing::ServerProcess* server = started.value().get();
    const long before = orvane::bench::ResidentKiB(server->pid());
    std::atomic<bool> done{false};
    Status listingFailure;  // the first listing that failed; written by the lister alone
    std::thread lister([&] {
      while (listing && !done) {
        orvane::v1::ListRecordsRequest request;
        request.set_id(-1);
        request.set_graph(orvane::v1::GRAPH_TYPE_INPUT);
        request.set_display(true);
        orvane::v1::ListRecordsResponse response;
        grpc::ClientContext context;
        const auto start = Clock::now();
        listingFailure = orvane::bench::CheckCall(
            "ListRecords of the input root", server->stub().ListRecords(&context, request, &response));
        if (!listingFailure.ok()) break;
        worstListing = std::max(worstListing, orvane::bench::Seconds(Clock::now() - start));
        ++listings;
      }
    });
    const auto start = Clock::now();
    Result<int32_t> task = orvane::bench::StartIngest(*server, root);
    Status ingested = task.ok() ? orvane::bench::WaitForTask(*server, task.value(), "ingest of " + root)
                                : task.status();
    if (!listing) (one_thread ? ingest_one : ingest).push_back(orvane::bench::Seconds(Clock::now() - start));
    done = true;
    lister.join();
    if (!ingested.ok()) return orvane::bench::Fail(ingested);
    if (!listingFailure.ok()) return orvane::bench::Fail(listingFailure);
    if (listing && listings == 0) {
      return orvane::bench::Fail(Status::Error("no input-root listing was answered during the ingest"));
    }
    if (!listing && !one_thread) kibPerRun = orvane::bench::ResidentKiB(server->pid()) - before;
  }
  const double records = 100000 + 1111;
  std::printf("find (median of %d): %.3f s\n", kRuns, orvane::bench::Median(find));
  std::printf("ingest through PutFilePath, 1 thread (median of %d): %.3f s, ratio to find %.2f\n", kRuns,
              orvane::bench::Median(ingest_one), orvane::bench::Median(ingest_one) / orvane::bench::Median(find));
  std::printf("ingest through PutFilePath, %u threads (median of %d): %.3f s, ratio to find %.2f\n", cores,
              kRuns, orvane::bench::Median(ingest), orvane::bench::Median(ingest) / orvane::bench::Median(find));
  std::printf("server resident growth per record: %.0f bytes\n", kibPerRun * 1024.0 / records);
  std::printf("input-root listings answered during ingest: %d, worst latency %.1f ms\n", listings,
              worstListing * 1000);
  return 0;
}
