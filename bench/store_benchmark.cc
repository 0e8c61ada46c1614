// The record store at the scale of a large transfer: 1,000 folders of 1,000
// files, each record carrying the two metadata nodes that ingest writes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "store/mem_store.h"

namespace orvane {
namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 1000;
// Files take these in turn by index, so each extension covers a fifth of them: 200 PDFs in a
// folder, 200,000 in the whole store.
constexpr const char* kExtensions[] = {"pdf", "jpg", "txt", "docx", "tif"};

// The second number in statm is the resident size in pages, turned into bytes here on the basis of
// 4 KiB pages. Where the file cannot be read the result is 0.
long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

MetaNode node(std::string_view ns, std::string_view name, std::string value,
              std::vector<MetaNode> children = {}) {
  return MetaNode{Field::make(ns, name, value), std::move(children)};
}

// The index varies the time text: 13 gives month 1 + 13 % 12 = 2 and second 13, so
// "2024-02-05T16:40:13+11:00". The pattern repeats every 60 indexes, and all four times of a
// record are equal.
Record ingested(v1::RecordType typ, std::string path, std::string name, int64_t size, int i) {
  Record r;
  r.typ = typ;
  r.path = std::move(path);
  r.size = size;
  r.metadata.push_back(node("orvane", "input_name", std::move(name)));
  char time[32];
  std::snprintf(time, sizeof time, "2024-%02d-05T16:40:%02d+11:00", 1 + i % 12, i % 60);
  std::vector<MetaNode> times;
  for (const char* t : {"CreationTime", "LastAccessTime", "LastWriteTime", "ChangeTime"}) {
    times.push_back(node("orvane_windows", t, time));
  }
  r.metadata.push_back(node("orvane_windows", "file_information_basic", "", std::move(times)));
  return r;
}

// The store is a member initialiser, so it exists before the constructor body takes its first
// memory reading; the growth measured is that of the records.
struct Fixture {
  std::unique_ptr<MemStore> store = NewMemStore();
  int32_t someFolder = 0;
  double buildSeconds = 0;
  double bytesPerRecord = 0;

  Fixture() {
    const long before = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    char name[64];
    for (int f = 0; f < kFolders; ++f) {
      std::snprintf(name, sizeof name, "folder%04d", f);
      // The folder path must be built before the inner loop, which reuses the name buffer for the
      // file names.
      const std::string folderPath = std::string("/archive/") + name;
      const int32_t folder = store->PutChild(
          -1, ingested(v1::RECORD_TYPE_DIRECTORY, folderPath, name, 0, f), v1::GRAPH_TYPE_INPUT);
      // Keeps the id of folder0500, from the middle of the set, for the single-folder listing.
      if (f == kFolders / 2) someFolder = folder;
      for (int i = 0; i < kFilesPerFolder; ++i) {
        // Index 7, for example, gives "file000007.txt" (7 % 5 = 2) with a size of 1000 + 7 * 37 =
        // 1259.
        std::snprintf(name, sizeof name, "file%06d.%s", i, kExtensions[i % 5]);
        store->PutChild(folder,
                        ingested(v1::RECORD_TYPE_FILE, folderPath + "/" + name, name,
                                 1000 + i * 37, i),
                        v1::GRAPH_TYPE_INPUT);
      }
    }
    buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The added 1 counts the folder's own record, 1,001,000 in all, and being a double it keeps
    // the later division from truncating.
    const double records = kFolders * (kFilesPerFolder + 1.0);
    bytesPerRecord = (residentBytes() - before) / records;
  }
};

// Built on first use and then shared by the benchmarks that read it, so the million records are
// made once. It is never freed, which spares the exit a long teardown. Benchmarks must not change
// it, or later ones would measure a different store.
Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

// The counters come from figures the constructor saved, so they hold even when another benchmark
// has already built the fixture. The time of the loop includes the build only if this is the first
// use.
void BM_Build(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture().store.get());
  state.counters["build_s"] = fixture().buildSeconds;
  state.counters["bytes_per_record"] = fixture().bytesPerRecord;
  state.counters["records"] = fixture().store->size();
}

void BM_ListOneFolderWhole(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto listing = f.store->ListRecords(f.someFolder, v1::GRAPH_TYPE_INPUT, ListingMode::kWhole, 0,
                                        true, "", {}, {});
    benchmark::DoNotOptimize(listing);
  }
}

void BM_Page5000(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto listing =
        f.store->ListRecords(-1, v1::GRAPH_TYPE_INPUT, ListingMode::kPage, 5000, true, "", {}, {});
    // At 100 records a page, page 5000 lies about halfway through the 1,001,000 records. The
    // folders alone would fill ten pages, so a full page here also shows that the listing reached
    // the files. Anything else is reported as an error instead of a quick but meaningless time.
    if (!listing || listing->children_size() != 100) state.SkipWithError("page 5000 missing");
    benchmark::DoNotOptimize(listing);
  }
}

void BM_QueryPdfEverywhere(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto listing = f.store->ListRecords(-1, v1::GRAPH_TYPE_INPUT, ListingMode::kPruned, 0, true,
                                        "Extension=pdf", {}, {});
    benchmark::DoNotOptimize(listing);
  }
}

void BM_RecordCount(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RecordCount(*f.store, -1, v1::GRAPH_TYPE_INPUT, "", {}));
  }
}

void BM_RecordCountQuery(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        RecordCount(*f.store, -1, v1::GRAPH_TYPE_INPUT, "Extension=pdf", {v1::RECORD_TYPE_FILE}));
  }
}

// Adding files in name order to a folder that already holds n of them: the
// cost of one insertion must not grow with n.
void BM_AppendInNameOrder(benchmark::State& state) {
  const int existing = static_cast<int>(state.range(0));
  // A store of its own, because this benchmark adds records and would alter the shared fixture.
  MemStore store;
  const int32_t folder = store.PutChild(
      -1, ingested(v1::RECORD_TYPE_DIRECTORY, "/a", "a", 0, 0), v1::GRAPH_TYPE_INPUT);
  char name[32];
  int next = 0;
  auto add = [&] {
    // Zero padding makes text order equal number order; without it "f10" would sort before "f9".
    // The counter runs on from the prefill into the timed loop, so each new name sorts last and
    // none repeats.
    std::snprintf(name, sizeof name, "f%09d", next++);
    store.PutChild(folder, ingested(v1::RECORD_TYPE_FILE, name, name, 1, next),
                   v1::GRAPH_TYPE_INPUT);
  };
  // The prefill stands outside the timed loop, so only the insertions after it are measured.
  for (int i = 0; i < existing; ++i) add();
  for (auto _ : state) add();
}

// One iteration is enough: a second would only fetch the store that already exists and pull the
// average down.
BENCHMARK(BM_Build)->Iterations(1);
// The sizes span a factor of a thousand, so an insertion cost that depends on the folder's size
// shows up as a rising time per iteration.
BENCHMARK(BM_AppendInNameOrder)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_ListOneFolderWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryPdfEverywhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordCountQuery)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
