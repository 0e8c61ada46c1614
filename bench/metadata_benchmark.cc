// Metadata in and out through the real server:
//
//   metadata_benchmark [TREE [LARGE]]
//
// 1. Import, over TREE (100,000 small files, made when missing; skipped when
//    TREE is "-"): a CSV of 100,000 rows, one per file, five fields each (a
//    quoted one with a comma), read as a dry run and imported, on a server
//    without a workspace and on one with (medians of 3, each import writing
//    new values over all of them); Python's csv module reading the same file
//    in the same run, for comparison; the server's resident memory after
//    the ingest and at its peak through the imports.
// 2. Over LARGE (skipped when "-"), a workspace of 1,000,000 records made
//    here when missing, each with its file times, a SHA-256, an
//    identification, a UUID and two descriptive fields: a server opens it
//    and runs ExportRecords as CSV and as JSON lines and WriteReport, then
//    imports a CSV of 1,000,000 rows onto it; Python's csv module reads the
//    export; the server's resident memory before and at its peak.
// A step that fails ends the benchmark with an error instead of a figure.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "bench/bench_checks.h"
#include "bench/bench_tree.h"
#include "bench/server_tasks.h"
#include "bench/timing.h"
#include "server/server_process.h"
#include "store/mem_store.h"
#include "store/workspace.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvane::Result;
using orvane::Status;
using orvane::testing::ServerProcess;
namespace bench = orvane::bench;
namespace v1 = orvane::v1;

// The peak resident memory of a process so far, in KiB.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Starts a task and waits for it; the seconds from the call to its end.
template <typename Request, typename Response>
Result<double> Task(ServerProcess& s,
                    grpc::Status (v1::OrvaneService::Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                    const Request& request, const std::string& what) {
  const auto start = Clock::now();
  Response answer;
  grpc::ClientContext context;
  if (Status called = bench::CheckCall(what, (s.stub().*method)(&context, request, &answer)); !called.ok()) {
    return called;
  }
  if (Status waited = bench::WaitForTask(s, answer.status(), what); !waited.ok()) return waited;
  return bench::Seconds(Clock::now() - start);
}

Result<double> Import(ServerProcess& s, const std::string& csv, bool dry_run) {
  v1::ImportMetadataRequest r;
  r.set_path(csv);
  r.set_dry_run(dry_run);
  return Task(s, &v1::OrvaneService::Stub::ImportMetadata, r, dry_run ? "dry run of " + csv : "import of " + csv);
}

Result<double> Command(const std::string& command) {
  const auto start = Clock::now();
  if (Status s = bench::RunCommand(command); !s.ok()) return s;
  return bench::Seconds(Clock::now() - start);
}

// Every file below tree, relative to it, in walk order.
std::vector<std::string> FilesBelow(const std::string& tree) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), tree).string());
  }
  return files;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// One row per file, the values marked with `run` so that each import
// changes every value.
void WriteCsv(const std::string& path, const std::vector<std::string>& files, int run) {
  std::ofstream out(path, std::ios::binary);
  out << "filename,dc.title,dc.subject,dc.subject,dc.description,local.box\r\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << Quoted("objects/" + files[i]) << ",Title " << i << " of run " << run << ",subject a" << run
        << ",subject b" << run << "," << Quoted("Described, at length, in run " + std::to_string(run)) << ",box "
        << i / 100 << "\r\n";
  }
}

Status ImportFigures(const std::string& tree) {
  if (!fs::exists(tree)) {
    std::fprintf(stderr, "making %s (100,000 files)\n", tree.c_str());
    bench::MakeTree(tree, 10);
  }
  const std::vector<std::string> files = FilesBelow(tree);
  const std::string csv = "/tmp/orvane-metadata-bench.csv";
  const std::string workspace = "/tmp/orvane-metadata-bench-import.orvane";
  std::vector<double> dry[2], applied[2], python;
  long resident[2] = {0, 0}, peak[2] = {0, 0};
  for (int kept = 0; kept < 2; ++kept) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(workspace + suffix);
    Result<std::unique_ptr<ServerProcess>> server =
        bench::StartServer(kept ? std::vector<std::string>{"-workspace", workspace} : std::vector<std::string>{});
    if (!server.ok()) return server.status();
    ServerProcess& s = *server.value();
    Result<int32_t> ingest = bench::StartIngest(s, tree);
    if (!ingest.ok()) return ingest.status();
    if (Status done = bench::WaitForTask(s, ingest.value(), "ingest of " + tree); !done.ok()) return done;
    resident[kept] = bench::ResidentKiB(s.pid());
    for (int run = 0; run < 3; ++run) {
      WriteCsv(csv, files, run);
      Result<double> took = Import(s, csv, true);
      if (!took.ok()) return took.status();
      dry[kept].push_back(took.value());
      took = Import(s, csv, false);
      if (!took.ok()) return took.status();
      applied[kept].push_back(took.value());
      if (kept == 0) {
        took = Command("python3 -c 'import csv,sys; sum(1 for _ in csv.reader(open(sys.argv[1], newline=\"\")))' " + csv);
        if (!took.ok()) return took.status();
        python.push_back(took.value());
      }
    }
    peak[kept] = PeakKiB(s.pid());
  }
  const double size_mb = static_cast<double>(fs::file_size(csv)) / 1e6;
  std::printf("import of %zu rows (%.1f MB, 5 fields a row), medians of 3:\n", files.size(), size_mb);
  std::printf("  dry run:                    %.3f s without a workspace, %.3f s with\n", bench::Median(dry[0]),
              bench::Median(dry[1]));
  std::printf("  import:                     %.3f s without a workspace, %.3f s with\n", bench::Median(applied[0]),
              bench::Median(applied[1]));
  std::printf("  python3 csv.reader, same file: %.3f s (import / python %.2f)\n", bench::Median(python),
              bench::Median(applied[0]) / bench::Median(python));
  std::printf("  server resident after ingest %ld MiB, peak through the imports %ld MiB (without a workspace); "
              "%ld and %ld MiB with\n",
              resident[0] / 1024, peak[0] / 1024, resident[1] / 1024, peak[1] / 1024);
  return Status();
}

orvane::MetaNode Node(std::string_view ns, std::string_view name, std::string_view value,
                      std::vector<orvane::MetaNode> children = {}) {
  return orvane::MetaNode{orvane::Field::make(ns, name, value), std::move(children)};
}

// 100 x 100 folders of 100 files below "/bench/records", written to a new
// workspace at `path`. Records share their identification node, as those
// identified alike do in a real store.
Status MakeLargeWorkspace(const std::string& path) {
  std::fprintf(stderr, "making %s (1,000,000 records)\n", path.c_str());
  orvane::MemStore store;
  Result<std::unique_ptr<orvane::Workspace>> workspace = orvane::Workspace::Open(path, store);
  if (!workspace.ok()) return workspace.status();
  const orvane::MetaNode identifications[] = {
      Node("orvane", "format_identification", "",
           {Node("sondrel", "signature_details", "DROID_SignatureFile_V122.xml; container-signature-20260119.xml"),
            Node("sondrel", "identifications", "",
                 {Node("sondrel", "identification", "",
                       {Node("pronom", "id", "fmt/18"), Node("pronom", "format", "Acrobat PDF 1.4 - Portable Document Format"),
                        Node("pronom", "version", "1.4"), Node("pronom", "mime", "application/pdf"),
                        Node("pronom", "class", "Page Description"), Node("pronom", "basis", "byte match at 0:8"),
                        Node("pronom", "warning", "")})})}),
      Node("orvane", "format_identification", "",
           {Node("sondrel", "signature_details", "DROID_SignatureFile_V122.xml; container-signature-20260119.xml"),
            Node("sondrel", "identifications", "",
                 {Node("sondrel", "identification", "",
                       {Node("pronom", "id", "UNKNOWN"), Node("pronom", "warning", "no match")})})}),
  };
  const auto record = [](int32_t typ, const std::string& path, const std::string& name, int64_t size) {
    orvane::Record r;
    r.typ = typ;
    r.path = path;
    r.size = size;
    r.metadata.push_back(Node("orvane", "input_name", name));
    r.metadata.push_back(Node("orvane_windows", "file_information_basic", "",
                              {Node("orvane_windows", "CreationTime", ""),
                               Node("orvane_windows", "LastAccessTime", "2024-03-01T10:00:00Z"),
                               Node("orvane_windows", "LastWriteTime", "2019-0" + std::to_string(1 + size % 9) + "-11T09:30:00Z"),
                               Node("orvane_windows", "ChangeTime", "2024-03-01T10:00:00Z")}));
    return r;
  };
  const std::string root_path = "/bench/records";
  const int32_t root = store.PutChild(-1, record(v1::RECORD_TYPE_DIRECTORY, root_path, "records", 0), v1::GRAPH_TYPE_INPUT);
  int64_t n = 0;
  for (int a = 0; a < 100; ++a) {
    const std::string pa = root_path + "/series " + std::to_string(a);
    const int32_t da = store.PutChild(root, record(v1::RECORD_TYPE_DIRECTORY, pa, "series " + std::to_string(a), 0),
                                      v1::GRAPH_TYPE_INPUT);
    for (int b = 0; b < 100; ++b) {
      const std::string pb = pa + "/box " + std::to_string(b);
      const int32_t db = store.PutChild(da, record(v1::RECORD_TYPE_DIRECTORY, pb, "box " + std::to_string(b), 0),
                                        v1::GRAPH_TYPE_INPUT);
      for (int c = 0; c < 98; ++c, ++n) {
        const std::string name = "item " + std::to_string(c) + (c % 10 == 9 ? ".dat" : ".pdf");
        orvane::Record r = record(v1::RECORD_TYPE_FILE, pb + "/" + name, name, 1000 + n % 5000);
        char hash[65];
        // One file in a hundred shares its content with the one before.
        std::snprintf(hash, sizeof hash, "%064llx", static_cast<unsigned long long>(n % 100 == 1 ? n - 1 : n));
        r.metadata.push_back(Node("orvane", "checksum", "",
                                  {Node("orvane", "algorithm", "SHA256"), Node("orvane", "hash", hash),
                                   Node("orvane", "calculated_at", "2024-03-01T10:05:00Z")}));
        r.metadata.push_back(identifications[c % 10 == 9 ? 1 : 0]);
        char uuid[48];
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(n));
        r.metadata.push_back(Node("orvane", "uuidv4", uuid));
        r.metadata.push_back(Node("dc", "title", "Letter " + std::to_string(n)));
        r.metadata.push_back(Node("dc", "subject", "Correspondence"));
        const auto lock = store.Lock();
        store.AddReport("duplicates", hash);
        store.AddReport("id", c % 10 == 9 ? "UNKNOWN" : "fmt/18");
        store.PutChild(db, std::move(r), v1::GRAPH_TYPE_INPUT);
      }
    }
    if (Status s = workspace.value()->Flush(); !s.ok()) return s;
  }
  return workspace.value()->Checkpoint();
}

Status LargeFigures(const std::string& path) {
  if (!fs::exists(path)) {
    if (Status made = MakeLargeWorkspace(path); !made.ok()) return made;
  }
  // The import changes the records: each run works on a copy.
  const std::string copy = path + ".run";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy + suffix);
  fs::copy_file(path, copy);
  ServerProcess s({"-port", std::to_string(orvane::testing::FreePort()), "-workspace", copy}, {"TZ=UTC"});
  // A million records take a while to open on a busy machine.
  bool serving = false;
  for (int tries = 0; tries < 9 && !serving; ++tries) serving = s.WaitUntilServing();
  if (!serving) return Status::Error("orvaneServer did not come up on " + copy + "; its log:\n" + s.Log());
  const long opened = bench::ResidentKiB(s.pid());
  const std::string csv = "/tmp/orvane-metadata-bench-export.csv";
  const std::string jsonl = "/tmp/orvane-metadata-bench-export.jsonl";
  const std::string report = "/tmp/orvane-metadata-bench-report.xhtml";
  v1::ExportRecordsRequest e;
  e.set_path(csv);
  e.set_format("csv");
  Result<double> csv_took = Task(s, &v1::OrvaneService::Stub::ExportRecords, e, "CSV export");
  if (!csv_took.ok()) return csv_took.status();
  e.set_path(jsonl);
  e.set_format("jsonl");
  Result<double> jsonl_took = Task(s, &v1::OrvaneService::Stub::ExportRecords, e, "JSON lines export");
  if (!jsonl_took.ok()) return jsonl_took.status();
  v1::WriteReportRequest w;
  w.set_path(report);
  Result<double> report_took = Task(s, &v1::OrvaneService::Stub::WriteReport, w, "report");
  if (!report_took.ok()) return report_took.status();
  const long peak_out = PeakKiB(s.pid());
  Result<double> python =
      Command("python3 -c 'import csv,sys; sum(1 for _ in csv.reader(open(sys.argv[1], newline=\"\")))' " + csv);
  if (!python.ok()) return python.status();

  // A million rows onto the million records: the CSV streams through.
  const std::string rows = "/tmp/orvane-metadata-bench-1m.csv";
  {
    std::ofstream out(rows, std::ios::binary);
    out << "filename,dc.title,dc.description\r\n";
    int64_t n = 0;
    for (int a = 0; a < 100; ++a) {
      for (int b = 0; b < 100; ++b) {
        for (int c = 0; c < 98; ++c, ++n) {
          out << "series " << a << "/box " << b << "/item " << c << (c % 10 == 9 ? ".dat" : ".pdf") << ",Imported " << n
              << ",\"Described, at length\"\r\n";
        }
      }
    }
  }
  // Followed closely: the moment every byte is read (the rows are applied
  // in memory by then) tells the import from its write to the workspace.
  v1::ImportMetadataRequest i;
  i.set_path(rows);
  const auto start = Clock::now();
  v1::ImportMetadataResponse started;
  {
    grpc::ClientContext context;
    if (Status s1 = bench::CheckCall("ImportMetadata", s.stub().ImportMetadata(&context, i, &started)); !s1.ok()) {
      return s1;
    }
  }
  double applied = 0;
  long resident_applied = 0;
  for (;;) {
    v1::GetStatusRequest q;
    q.set_status(started.status());
    v1::GetStatusResponse status;
    grpc::ClientContext context;
    if (Status s1 = bench::CheckCall("GetStatus", s.stub().GetStatus(&context, q, &status)); !s1.ok()) return s1;
    if (status.status() == v1::STATUS_TYPE_FAILED) return Status::Error("import failed: " + status.message());
    if (applied == 0 && status.has_total() && status.done() == status.total()) {
      applied = bench::Seconds(Clock::now() - start);
      resident_applied = bench::ResidentKiB(s.pid());
    }
    if (status.status() == v1::STATUS_TYPE_DONE) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double import_took = bench::Seconds(Clock::now() - start);
  const long peak_in = PeakKiB(s.pid());

  std::printf("over a workspace of 1,000,000 records (server resident %ld MiB once opened):\n", opened / 1024);
  std::printf("  ExportRecords csv:   %.3f s (%.0f MB); python3 csv.reader reads it in %.3f s\n", csv_took.value(),
              static_cast<double>(fs::file_size(csv)) / 1e6, python.value());
  std::printf("  ExportRecords jsonl: %.3f s (%.0f MB)\n", jsonl_took.value(),
              static_cast<double>(fs::file_size(jsonl)) / 1e6);
  std::printf("  WriteReport:         %.3f s (%.0f MB)\n", report_took.value(),
              static_cast<double>(fs::file_size(report)) / 1e6);
  std::printf("  server peak resident through exports and report: %ld MiB\n", peak_out / 1024);
  std::printf("  ImportMetadata of 1,000,000 rows (%.0f MB): %.3f s, of which read and applied %.3f s, written "
              "to the workspace %.3f s; resident %ld MiB once applied, peak %ld MiB with the write\n",
              static_cast<double>(fs::file_size(rows)) / 1e6, import_took, applied, import_took - applied,
              resident_applied / 1024, peak_in / 1024);
  return Status();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tree = argc > 1 ? argv[1] : "/tmp/orvane-ingest-bench";
  const std::string large = argc > 2 ? argv[2] : "/tmp/orvane-metadata-bench.orvane";
  if (tree != "-") {
    if (Status s = ImportFigures(tree); !s.ok()) return bench::Fail(s);
  }
  if (large != "-") {
    if (Status s = LargeFigures(large); !s.ok()) return bench::Fail(s);
  }
  return 0;
}
