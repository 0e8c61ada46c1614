// Checksum jobs and commit through the contract, against the fastest public
// tool for the same work on the same files in the same run (warm cache,
// medians of several runs), each job on one thread and on every core.
// 1 GiB in 64 files for the digests (and "md5,sha256" in one read against
// "sha256" alone); 1 GiB in 1,000 files for commit against cp -r; with a
// second argument, a folder of many small files (ingest_benchmark's tree):
// a sha256 job against find | xargs sha256sum and the identification job
// against orvane-identify. Any step that fails (a job, a wait, a tool, a
// commit whose copies differ from the input) stops the benchmark with an
// error instead of a figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "bench/bench_checks.h"
#include "bench/timing.h"
#include "bench/server_tasks.h"
#include "server/server_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvane::Result;
using orvane::Status;
using orvane::testing::ServerProcess;
constexpr int kRuns = 3;

Status makeFiles(const std::string& folder, int count, int64_t total) {
  std::error_code error;
  if (fs::exists(folder, error)) return Status();
  if (!fs::create_directories(folder, error)) {
    return Status::Error("create " + folder + ": " + error.message());
  }
  std::mt19937_64 random(42);
  std::vector<uint64_t> block(1 << 17);
  const int64_t each = total / count;
  for (int i = 0; i < count; ++i) {
    const std::string path = folder + "/file" + std::to_string(1000 + i) + ".bin";
    std::ofstream out(path, std::ios::binary);
    for (int64_t written = 0; written < each;) {
      for (auto& word : block) word = random();
      const int64_t n = std::min<int64_t>(each - written, block.size() * 8);
      out.write(reinterpret_cast<const char*>(block.data()), n);
      written += n;
    }
    out.close();
    if (!out) return Status::Error("write " + path + " failed");
  }
  return Status();
}

Result<double> timeCommand(const std::string& command) {
  const auto start = Clock::now();
  Status ran = orvane::bench::RunCommand(command);
  if (!ran.ok()) return ran;
  return orvane::bench::Seconds(Clock::now() - start);
}

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// A server holding the folder's records, ingested, whose jobs run on
// `threads` threads (0: the server's default, every core).
Result<std::unique_ptr<ServerProcess>> serverWith(const std::string& folder, unsigned threads = 0) {
  std::vector<std::string> args;
  if (threads > 0) args = {"-threads", std::to_string(threads)};
  Result<std::unique_ptr<ServerProcess>> server = orvane::bench::StartServer(args);
  if (!server.ok()) return server;
  Result<int32_t> ingest = orvane::bench::StartIngest(*server.value(), folder);
  if (!ingest.ok()) return ingest.status();
  Status ingested = orvane::bench::WaitForTask(*server.value(), ingest.value(), "ingest of " + folder);
  if (!ingested.ok()) return ingested;
  return server;
}

Result<double> timeJob(ServerProcess& server, const std::string& action) {
  const auto start = Clock::now();
  Result<int32_t> job = orvane::bench::StartJob(server, action);
  if (!job.ok()) return job.status();
  Status done = orvane::bench::WaitForTask(server, job.value(), action + " job");
  if (!done.ok()) return done;
  return orvane::bench::Seconds(Clock::now() - start);
}

// Regular files below `root` by name (names are unique in the benchmark's
// folders) with their sizes.
Result<std::map<std::string, fs::path>> filesBelow(const std::string& root, uintmax_t* bytes) {
  std::map<std::string, fs::path> files;
  *bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    files[it->path().lexically_relative(root).string()] = it->path();
    *bytes += it->file_size(error);
  }
  if (error) return Status::Error("walk " + root + ": " + error.message());
  return files;
}

Status sameContents(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  if (!in_a || !in_b) return Status::Error("cannot read " + a.string() + " or " + b.string());
  std::vector<char> block_a(1 << 20), block_b(1 << 20);
  while (in_a && in_b) {
    in_a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    in_b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(block_a.begin(), block_a.begin() + in_a.gcount(), block_b.begin())) {
      return Status::Error(b.string() + " differs from " + a.string());
    }
  }
  return Status();
}

// A commit that answers done but wrote nothing, or too little, would time
// as a fast copy: the output must hold every input file, as many bytes in
// all, and a sample of them byte for byte.
Status checkCommitted(const std::string& input, const std::string& output) {
  uintmax_t input_bytes = 0, output_bytes = 0;
  Result<std::map<std::string, fs::path>> inputs = filesBelow(input, &input_bytes);
  if (!inputs.ok()) return inputs.status();
  Result<std::map<std::string, fs::path>> outputs = filesBelow(output, &output_bytes);
  if (!outputs.ok()) return outputs.status();
  if (outputs.value().size() != inputs.value().size() || output_bytes != input_bytes) {
    return Status::Error("commit wrote " + std::to_string(outputs.value().size()) + " files, " +
                         std::to_string(output_bytes) + " bytes, to " + output + "; the input has " +
                         std::to_string(inputs.value().size()) + " files, " +
                         std::to_string(input_bytes) + " bytes");
  }
  int index = 0;
  for (const auto& [name, path] : inputs.value()) {
    if (index++ % 100 != 0) continue;
    auto copy = outputs.value().find(name);
    if (copy == outputs.value().end()) return Status::Error("commit wrote no " + name + " to " + output);
    Status same = sameContents(path, copy->second);
    if (!same.ok()) return same;
  }
  return Status();
}

// Links the folder's `records` records (the folder itself and everything
// below it, ids 3 on after its ingest) into the output graph and points the
// output location at `location`.
Status arrangeCommit(ServerProcess& server, const std::string& location, int32_t records) {
  orvane::v1::LinkRecordsRequest link;
  link.set_id(-1);
  link.set_graph(orvane::v1::GRAPH_TYPE_OUTPUT);
  link.set_origin(orvane::v1::GRAPH_TYPE_INPUT);
  link.set_shift(true);
  for (int32_t id = 3; id < 3 + records; ++id) link.mutable_records()->add_id(id);
  orvane::v1::LinkRecordsResponse linked;
  grpc::ClientContext linkContext;
  Status called = orvane::bench::CheckCall(
      "LinkRecords", server.stub().LinkRecords(&linkContext, link, &linked));
  if (!called.ok()) return called;
  orvane::v1::UpdateFieldRequest field;
  field.set_id(2);
  field.set_overwrite(true);
  field.mutable_field()->set_namespace_("orvane");
  field.mutable_field()->set_name("output_location");
  field.mutable_field()->set_value(location);
  orvane::v1::UpdateFieldResponse updated;
  grpc::ClientContext fieldContext;
  return orvane::bench::CheckCall("UpdateField output_location",
                                  server.stub().UpdateField(&fieldContext, field, &updated));
}

Status removeAll(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return Status::Error("remove " + path + ": " + error.message());
  return Status();
}

struct Case {
  const char* action;
  std::vector<std::string> tools;  // the first is the one compared against
};

// Medians of kRuns of the job on one thread and on every core, a fresh
// server each run (a file already carrying the digest is skipped).
Result<double> timeJobOn(const std::string& folder, const std::string& action, unsigned threads) {
  Result<std::unique_ptr<ServerProcess>> server = serverWith(folder, threads);
  if (!server.ok()) return server.status();
  return timeJob(*server.value(), action);
}

Result<std::pair<double, double>> timeJobBothWays(const std::string& folder, const std::string& action) {
  std::vector<double> one, all;
  for (int run = 0; run < kRuns; ++run) {
    for (unsigned threads : {1u, cores()}) {
      Result<double> took = timeJobOn(folder, action, threads);
      if (!took.ok()) return took.status();
      (threads == 1 ? one : all).push_back(took.value());
    }
  }
  return std::make_pair(orvane::bench::Median(one), orvane::bench::Median(all));
}

void printHeader() {
  std::printf("%-18s %-34s %8s %8s %6s %8s %6s\n", "job", "tool", "tool s", "1 thr s", "ratio", "N thr s",
              "ratio");
}

void printRow(const std::string& job, const std::string& tool, double tool_s, std::pair<double, double> job_s) {
  std::printf("%-18s %-34s %8.3f %8.3f %6.2f %8.3f %6.2f\n", job.c_str(), tool.c_str(), tool_s, job_s.first,
              job_s.first / tool_s, job_s.second, job_s.second / tool_s);
  std::fflush(stdout);
}

Status runDigests(const std::string& digests) {
  const std::string files = "'" + digests + "'/*.bin";
  Result<double> warm = timeCommand("cat " + files + " >/dev/null");
  if (!warm.ok()) return warm.status();
  const Case cases[] = {
      {"sha256", {"openssl dgst -sha256", "sha256sum"}},
      {"sha1", {"openssl dgst -sha1", "sha1sum"}},
      {"sha512", {"openssl dgst -sha512", "sha512sum"}},
      {"md5", {"openssl dgst -md5", "md5sum"}},
      {"blake512", {"openssl dgst -blake2b512", "b2sum"}},
      {"xx64", {"xxhsum -H1", "cat"}},
      {"crc", {"cat"}},
  };
  std::printf("%d cores; 1 GiB in 64 files\n", static_cast<int>(cores()));
  printHeader();
  std::map<std::string, std::pair<double, double>> jobs;
  for (const Case& c : cases) {
    std::vector<std::vector<double>> tool(c.tools.size());
    for (int run = 0; run < kRuns; ++run) {
      for (size_t t = 0; t < c.tools.size(); ++t) {
        Result<double> took = timeCommand(c.tools[t] + " " + files + " >/dev/null");
        if (!took.ok()) return took.status();
        tool[t].push_back(took.value());
      }
    }
    Result<std::pair<double, double>> job = timeJobBothWays(digests, c.action);
    if (!job.ok()) return job.status();
    jobs[c.action] = job.value();
    for (size_t t = 0; t < c.tools.size(); ++t) printRow(c.action, c.tools[t], orvane::bench::Median(tool[t]), job.value());
  }
  // Two digests from one read, against each of them alone: where SHA-256 has
  // the processor's own instructions, MD5 is the costlier of the two.
  Result<std::pair<double, double>> pair = timeJobBothWays(digests, "md5,sha256");
  if (!pair.ok()) return pair.status();
  for (const char* alone : {"sha256", "md5"}) {
    std::printf("%-18s %-34s %8s %8.3f %6.2f %8.3f %6.2f\n", "md5,sha256",
                (std::string("the ") + alone + " job").c_str(), "", pair.value().first,
                pair.value().first / jobs[alone].first, pair.value().second,
                pair.value().second / jobs[alone].second);
  }
  return Status();
}

// Many small files: the cost per file, not the digest, is what shows.
Status runSmallFiles(const std::string& small, const std::string& identify) {
  Result<double> warm = timeCommand("find '" + small + "' -type f -print0 | xargs -0 cat >/dev/null");
  if (!warm.ok()) return warm.status();
  uintmax_t bytes = 0, files = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(small, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    ++files;
    bytes += it->file_size(error);
  }
  if (error) return Status::Error("walk " + small + ": " + error.message());
  std::printf("\n%s: %ju files, %ju bytes\n", small.c_str(), files, bytes);
  printHeader();
  const std::string sha256sum =
      "find '" + small + "' -type f -print0 | xargs -0 -n 5000 sha256sum >/dev/null";
  const std::string identify_one = "'" + identify + "' -j 1 --no-progress '" + small + "' >/dev/null";
  const std::string identify_all = "'" + identify + "' --no-progress '" + small + "' >/dev/null";
  // Each tool runs just before the jobs it is compared with, in every run:
  // this machine's speed drifts by tens of percent over minutes, and runs
  // minutes apart would compare the drift.
  std::vector<double> sums, ids_one, ids_all, sha_one, sha_all, sondrel_one, sondrel_all;
  const auto time = [](const std::string& command, std::vector<double>& into) -> Status {
    Result<double> took = timeCommand(command);
    if (!took.ok()) return took.status();
    into.push_back(took.value());
    return Status();
  };
  const auto job = [&](const std::string& action, unsigned threads, std::vector<double>& into) -> Status {
    Result<double> took = timeJobOn(small, action, threads);
    if (!took.ok()) return took.status();
    into.push_back(took.value());
    return Status();
  };
  const std::vector<std::function<Status()>> steps = {
      [&] { return time(sha256sum, sums); },
      [&] { return job("sha256", 1, sha_one); },
      [&] { return job("sha256", cores(), sha_all); },
      [&] { return time(identify_one, ids_one); },
      [&] { return job("sondrel", 1, sondrel_one); },
      [&] { return time(identify_all, ids_all); },
      [&] { return job("sondrel", cores(), sondrel_all); },
  };
  for (int run = 0; run < kRuns; ++run) {
    for (const auto& step : steps) {
      if (Status done = step(); !done.ok()) return done;
    }
  }
  printRow("sha256", "find | xargs -0 -n 5000 sha256sum", orvane::bench::Median(sums), {orvane::bench::Median(sha_one), orvane::bench::Median(sha_all)});
  const std::pair<double, double> ids{orvane::bench::Median(sondrel_one), orvane::bench::Median(sondrel_all)};
  printRow("sondrel", "orvane-identify -j 1", orvane::bench::Median(ids_one), ids);
  printRow("sondrel", "orvane-identify (every core)", orvane::bench::Median(ids_all), ids);
  return Status();
}

// The folder and every entry below it: the records its ingest makes.
Result<int32_t> recordsIn(const std::string& tree) {
  std::error_code error;
  int32_t records = 1;
  for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end; it.increment(error)) {
    ++records;
  }
  if (error) return Status::Error("walk " + tree + ": " + error.message());
  return records;
}

Status runCommit(const std::string& base, const std::string& tree, const char* label) {
  const std::string cpOut = base + "/cp-out";
  const std::string commitOut = base + "/commit-out";
  Result<int32_t> records = recordsIn(tree);
  if (!records.ok()) return records.status();
  // A commit flushes each copy and reads it back from the disk; cp -r leaves
  // its bytes in the page cache, so it is timed with a sync after it too.
  std::vector<double> cp, cp_sync, commit;
  for (int run = 0; run < kRuns; ++run) {
    for (auto* times : {&cp, &cp_sync}) {
      Status s = removeAll(cpOut);
      if (!s.ok()) return s;
      if (Status synced = orvane::bench::RunCommand("sync"); !synced.ok()) return synced;
      Result<double> copied =
          timeCommand("cp -r '" + tree + "' '" + cpOut + "'" + (times == &cp_sync ? " && sync" : ""));
      if (!copied.ok()) return copied.status();
      times->push_back(copied.value());
    }
    Status s = removeAll(cpOut);
    if (!s.ok()) return s;

    Result<std::unique_ptr<ServerProcess>> server = serverWith(tree);
    if (!server.ok()) return server.status();
    s = arrangeCommit(*server.value(), commitOut, records.value());
    if (s.ok()) s = removeAll(commitOut);
    if (!s.ok()) return s;
    Result<double> committed = timeJob(*server.value(), "commit");
    if (!committed.ok()) return committed.status();
    s = checkCommitted(tree, (fs::path(commitOut) / fs::path(tree).filename()).string());
    if (!s.ok()) return s;
    commit.push_back(committed.value());
    s = removeAll(commitOut);
    if (!s.ok()) return s;
  }
  for (auto [tool, times] : {std::pair{"cp -r", &cp}, std::pair{"cp -r && sync", &cp_sync}}) {
    std::printf("%-9s %-9s %-22s %9.3f %9.3f %7.2f\n", "commit", label, tool, orvane::bench::Median(*times), orvane::bench::Median(commit),
                orvane::bench::Median(commit) / orvane::bench::Median(*times));
  }
  return Status();
}

}  // namespace

int main(int argc, char** argv) {
  // It writes gigabytes below its first argument: an option taken for a
  // folder would fill the working directory.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: %s [FOLDER [SMALL_FILES_FOLDER [digests|small|commit]]]\n", argv[0]);
      return 2;
    }
  }
  const std::string base = argc > 1 ? argv[1] : "/tmp/orvane-jobs-bench";
  const std::string small = argc > 2 ? argv[2] : "";
  const std::string only = argc > 3 ? argv[3] : "";  // "digests", "small" or "commit"
  const std::string digests = base + "/digests";
  const std::string tree = base + "/tree";
  const std::string identify = (fs::path(argv[0]).parent_path() / "orvane-identify").string();
  Status s = makeFiles(digests, 64, int64_t{1} << 30);
  if (s.ok() && (only.empty() || only == "commit")) s = makeFiles(tree, 1000, int64_t{1} << 30);
  if (s.ok() && (only.empty() || only == "digests")) s = runDigests(digests);
  if (s.ok() && !small.empty() && (only.empty() || only == "small")) s = runSmallFiles(small, identify);
  if (s.ok() && (only.empty() || only == "commit")) s = runCommit(base, tree, "1 MiB");
  if (s.ok() && !small.empty() && (only.empty() || only == "commit")) s = runCommit(base, small, "small");
  if (!s.ok()) return orvane::bench::Fail(s);
  return 0;
}
