// What following a job's progress costs the job: the same job (a checksum, or
// "sondrel") in
// one process over the same records, reporting into a TaskProgress and
// reporting nowhere, taken in turns so that the machine's other load falls
// on both alike; prints the medians and their ratio.
//
//   progress_benchmark FOLDER [ALGORITHM] [ROUNDS] [THREADS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/task_progress.h"
#include "bench/bench_checks.h"
#include "bench/timing.h"
#include "jobs/ingest.h"
#include "jobs/job.h"
#include "jobs/sondrel_action.h"
#include "store/mem_store.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [ALGORITHM] [ROUNDS] [THREADS]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string algorithm = argc > 2 ? argv[2] : "sha256";  // any job keyword
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const unsigned threads = argc > 4 ? static_cast<unsigned>(std::max(1, std::atoi(argv[4]))) : 1;
  std::vector<double> without, with;
  int64_t files_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    for (bool following : {false, true}) {
      // A fresh store each run: files already carrying the digest are skipped.
      orvane::MemStore store;
      if (orvane::Status added = orvane::AddPath(folder, store); !added.ok()) return orvane::bench::Fail(added);
      orvane::TaskProgress progress;
      const auto start = Clock::now();
      const orvane::Status done =
          orvane::Job(algorithm, "", store, orvane::NewSondrelAction, orvane::NewSondrelArchiveAction,
                      following ? &progress : nullptr, threads);
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      if (!done.ok()) return orvane::bench::Fail(done);
      if (following) {
        const orvane::TaskProgress::Snapshot seen = progress.Read();
        if (!seen.total || seen.done != *seen.total) {
          return orvane::bench::Fail(orvane::Status::Error("the progress did not reach its total"));
        }
        files_bytes = seen.done;
      }
      (following ? with : without).push_back(took);
    }
  }
  std::printf("%s over %s (%lld bytes), %u thread(s), %d rounds\n", algorithm.c_str(), folder.c_str(),
              static_cast<long long>(files_bytes), threads, rounds);
  std::printf("without progress %.3f s, with progress %.3f s, ratio %.3f\n", orvane::bench::Median(without), orvane::bench::Median(with),
              orvane::bench::Median(with) / orvane::bench::Median(without));
  return 0;
}
