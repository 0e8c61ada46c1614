// The tree of small files the server benchmarks ingest, and the resident
// memory they read off a server.
#ifndef ORVANE_BENCH_BENCH_TREE_H_
#define ORVANE_BENCH_BENCH_TREE_H_

#include <sys/types.h>

#include <string>

namespace orvane::bench {

// `series` x 10 x 10 folders of 100 files each (up to 4 KB, realistic names),
// under root: 10 series make 100,000 files.
void MakeTree(const std::string& root, int series);

// The resident memory of a process, in KiB.
long ResidentKiB(pid_t pid);

}  // namespace orvane::bench

#endif  // ORVANE_BENCH_BENCH_TREE_H_
