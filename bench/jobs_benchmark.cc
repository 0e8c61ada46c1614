// Checksum jobs and commit through the contract, against the fastest public
// tool for the same work on the same files in the same run (warm cache,
// medians of several runs). 1 GiB in 64 files for the digests; 1 GiB in 1,000
// files for commit against cp -r.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "server/server_process.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void makeFiles(const std::string& folder, int count, int64_t total) {
  if (fs::exists(folder)) return;
  fs::create_directories(folder);
  std::mt19937_64 random(42);
  std::vector<uint64_t> block(1 << 17);
  const int64_t each = total / count;
  for (int i = 0; i < count; ++i) {
    std::ofstream out(folder + "/file" + std::to_string(1000 + i) + ".bin", std::ios::binary);
    for (int64_t written = 0; written < each;) {
      for (auto& word : block) word = random();
      const int64_t n = std::min<int64_t>(each - written, block.size() * 8);
      out.write(reinterpret_cast<const char*>(block.data()), n);
      written += n;
    }
  }
}

double timeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return seconds(Clock::now() - start);
}

// A server holding the folder's records, ingested.
std::unique_ptr<orvane::testing::ServerProcess> serverWith(const std::string& folder) {
  auto server = orvane::testing::ServerProcess::Start({"TZ=UTC"});
  orvane::v1::PutFilePathRequest put;
  put.set_path(folder);
  orvane::v1::PutFilePathResponse answer;
  grpc::ClientContext context;
  server->stub().PutFilePath(&context, put, &answer);
  server->WaitForStatus(answer.status(), 1);
  return server;
}

double timeJob(orvane::testing::ServerProcess& server, const std::string& action) {
  orvane::v1::PutJobRequest job;
  job.set_action(action);
  orvane::v1::PutJobResponse answer;
  grpc::ClientContext context;
  const auto start = Clock::now();
  server.stub().PutJob(&context, job, &answer);
  orvane::v1::GetStatusResponse status = server.WaitForStatus(answer.status(), 1);
  const double took = seconds(Clock::now() - start);
  if (status.status() != orvane::v1::STATUS_TYPE_DONE) {
    std::fprintf(stderr, "%s failed: %s\n", action.c_str(), status.message().c_str());
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : "/tmp/orvane-jobs-bench";
  const std::string digests = base + "/digests";
  const std::string tree = base + "/tree";
  makeFiles(digests, 64, int64_t{1} << 30);
  makeFiles(tree, 1000, int64_t{1} << 30);
  const std::string files = "'" + digests + "'/*.bin";
  timeCommand("cat " + files + " >/dev/null");

  struct Case {
    const char* action;
    std::vector<std::string> tools;  // the first is the one compared against
  };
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
        tool[t].push_back(timeCommand(c.tools[t] + " " + files + " >/dev/null"));
      }
      // A fresh server each run: a file already carrying the digest is skipped.
      auto server = serverWith(digests);
      job.push_back(timeJob(*server, c.action));
    }
    for (size_t t = 0; t < c.tools.size(); ++t) {
      std::printf("%-9s %-22s %9.3f %9.3f %7.2f\n", c.action, c.tools[t].c_str(), median(tool[t]),
                  median(job), median(job) / median(tool[t]));
    }
  }

  std::vector<double> cp, commit;
  for (int run = 0; run < kRuns; ++run) {
    fs::remove_all(base + "/cp-out");
    cp.push_back(timeCommand("cp -r '" + tree + "' '" + base + "/cp-out'"));
    fs::remove_all(base + "/cp-out");

    auto server = serverWith(tree);
    orvane::v1::LinkRecordsRequest link;
    link.set_id(-1);
    link.set_graph(orvane::v1::GRAPH_TYPE_OUTPUT);
    link.set_origin(orvane::v1::GRAPH_TYPE_INPUT);
    link.set_shift(true);
    link.mutable_records()->add_id(3);  // the folder; its files follow it
    for (int32_t id = 4; id < 4 + 1000; ++id) link.mutable_records()->add_id(id);
    orvane::v1::LinkRecordsResponse linked;
    grpc::ClientContext linkContext;
    server->stub().LinkRecords(&linkContext, link, &linked);
    orvane::v1::UpdateFieldRequest location;
    location.set_id(orvane::kOutputRootId);
    location.set_overwrite(true);
    location.mutable_field()->set_namespace_("orvane");
    location.mutable_field()->set_name("output_location");
    location.mutable_field()->set_value(base + "/commit-out");
    orvane::v1::UpdateFieldResponse updated;
    grpc::ClientContext fieldContext;
    server->stub().UpdateField(&fieldContext, location, &updated);
    fs::remove_all(base + "/commit-out");
    commit.push_back(timeJob(*server, "commit"));
    fs::remove_all(base + "/commit-out");
  }
  std::printf("%-9s %-22s %9.3f %9.3f %7.2f\n", "commit", "cp -r", median(cp), median(commit),
              median(commit) / median(cp));
  return 0;
}
