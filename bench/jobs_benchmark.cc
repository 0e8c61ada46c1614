// Checksum jobs and commit through the contract, against the fastest public
// tool for the same work on the same files in the same run (warm cache,
// medians of several runs). 1 GiB in 64 files for the digests; 1 GiB in 1,000
// files for commit against cp -r. Any step that fails (a job, a wait, a tool,
// a commit whose copies differ from the input) stops the benchmark with an
// error instead of a figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "bench/bench_checks.h"
#include "bench/server_tasks.h"
#include "server/server_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvane::Result;
using orvane::Status;
using orvane::testing::ServerProcess;
constexpr int kRuns = 3;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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
  return seconds(Clock::now() - start);
}

// A server holding the folder's records, ingested.
Result<std::unique_ptr<ServerProcess>> serverWith(const std::string& folder) {
  Result<std::unique_ptr<ServerProcess>> server = orvane::bench::StartServer();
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
  return seconds(Clock::now() - start);
}

// Regular files below `root` by name (names are unique in the benchmark's
// folders) with their sizes.
Result<std::map<std::string, fs::path>> filesBelow(const std::string& root, uintmax_t* bytes) {
  std::map<std::string, fs::path> files;
  *bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    files[it->path().filename().string()] = it->path();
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

// Links the folder's records (ids 3 to 1003 after its ingest) into the
// output graph and points the output location at `location`.
Status arrangeCommit(ServerProcess& server, const std::string& location) {
  orvane::v1::LinkRecordsRequest link;
  link.set_id(-1);
  link.set_graph(orvane::v1::GRAPH_TYPE_OUTPUT);
  link.set_origin(orvane::v1::GRAPH_TYPE_INPUT);
  link.set_shift(true);
  link.mutable_records()->add_id(3);  // the folder; its files follow it
  for (int32_t id = 4; id < 4 + 1000; ++id) link.mutable_records()->add_id(id);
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
      {"xx64", {"xxhsum -H1"}},
      {"crc", {"cat"}},
  };
  std::printf("%-9s %-22s %9s %9s %7s\n", "job", "tool", "tool s", "job s", "ratio");
  for (const Case& c : cases) {
    std::vector<std::vector<double>> tool(c.tools.size());
    std::vector<double> job;
    for (int run = 0; run < kRuns; ++run) {
      for (size_t t = 0; t < c.tools.size(); ++t) {
        Result<double> took = timeCommand(c.tools[t] + " " + files + " >/dev/null");
        if (!took.ok()) return took.status();
        tool[t].push_back(took.value());
      }
      // A fresh server each run: a file already carrying the digest is skipped.
      Result<std::unique_ptr<ServerProcess>> server = serverWith(digests);
      if (!server.ok()) return server.status();
      Result<double> took = timeJob(*server.value(), c.action);
      if (!took.ok()) return took.status();
      job.push_back(took.value());
    }
    for (size_t t = 0; t < c.tools.size(); ++t) {
      std::printf("%-9s %-22s %9.3f %9.3f %7.2f\n", c.action, c.tools[t].c_str(), median(tool[t]),
                  median(job), median(job) / median(tool[t]));
    }
    std::fflush(stdout);
  }
  return Status();
}

Status runCommit(const std::string& base, const std::string& tree) {
  const std::string cpOut = base + "/cp-out";
  const std::string commitOut = base + "/commit-out";
  std::vector<double> cp, commit;
  for (int run = 0; run < kRuns; ++run) {
    Status s = removeAll(cpOut);
    if (!s.ok()) return s;
    Result<double> copied = timeCommand("cp -r '" + tree + "' '" + cpOut + "'");
    if (!copied.ok()) return copied.status();
    cp.push_back(copied.value());
    s = removeAll(cpOut);
    if (!s.ok()) return s;

    Result<std::unique_ptr<ServerProcess>> server = serverWith(tree);
    if (!server.ok()) return server.status();
    s = arrangeCommit(*server.value(), commitOut);
    if (s.ok()) s = removeAll(commitOut);
    if (!s.ok()) return s;
    Result<double> committed = timeJob(*server.value(), "commit");
    if (!committed.ok()) return committed.status();
    s = checkCommitted(tree, commitOut);
    if (!s.ok()) return s;
    commit.push_back(committed.value());
    s = removeAll(commitOut);
    if (!s.ok()) return s;
  }
  std::printf("%-9s %-22s %9.3f %9.3f %7.2f\n", "commit", "cp -r", median(cp), median(commit),
              median(commit) / median(cp));
  return Status();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : "/tmp/orvane-jobs-bench";
  const std::string digests = base + "/digests";
  const std::string tree = base + "/tree";
  Status s = makeFiles(digests, 64, int64_t{1} << 30);
  if (s.ok()) s = makeFiles(tree, 1000, int64_t{1} << 30);
  if (s.ok()) s = runDigests(digests);
  if (s.ok()) s = runCommit(base, tree);
  if (!s.ok()) return orvane::bench::Fail(s);
  return 0;
}
