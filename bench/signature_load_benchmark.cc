// signature_load_benchmark [PRONOM_DIR]: how long newer published signature
// files take to load (the binary and container XML, parsed, checked and
// made ready to match), beside the built-in set's load, and whether a loaded
// set identifies as fast as the built-in one (every skeleton file, in
// memory, several rounds).
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "identification/builder/signature_files.h"
#include "identification/byte_source.h"
#include "identification/identifier.h"
#include "platform/test_temp_dir.h"

namespace {

using orvane::identification::Identifier;
using Clock = std::chrono::steady_clock;

// Reads the files whole before any timing starts, so disk reads stay out of the identification
// figures. The match is anywhere in the name, so an "x-fmt-" file is taken too, while "." and ".."
// are not. A folder that cannot be opened gives an empty list, which main treats as nothing to
// compare.
std::vector<std::string> Skeletons(const std::string& dir) {
  std::vector<std::string> bytes;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return bytes;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.find("fmt-") != std::string::npos) bytes.push_back(orvane::platform::ReadAll(dir + "/" + name));
  }
  closedir(d);
  return bytes;
}

// Every file is presented under the same name, so its real extension plays no part and the bytes
// decide. The result covers all rounds together, not one pass.
double IdentifyAll(const Identifier& engine, const std::vector<std::string>& files, int rounds) {
  const Clock::time_point start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& f : files) {
      orvane::identification::MemorySource source(reinterpret_cast<const uint8_t*>(f.data()), f.size());
      engine.Identify(source, "file.bin");
    }
  }
  return orvane::bench::Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string pronom = argc > 1 ? argv[1] : "../shared/pronom";
  const orvane::identification::SignatureFiles files{pronom + "/DROID_SignatureFile_V122.xml",
                                                     pronom + "/container-signature-20260119.xml"};
  std::vector<double> parse, ready, builtin;
  std::unique_ptr<Identifier> loaded;
  // With eleven rounds the median is a real middle sample, the sixth after sorting.
  for (int i = 0; i < 11; ++i) {
    const Clock::time_point start = Clock::now();
    orvane::Result<orvane::identification::LoadedSignatures> set =
        orvane::identification::LoadSignatureFiles(files);
    if (!set.ok()) {
      std::fprintf(stderr, "%s\n", set.message().c_str());
      return 1;
    }
    const Clock::time_point parsed = Clock::now();
    // The set is moved into the identifier and cannot be used again, which is why each round loads
    // the files anew. The identifier of the last round stays in use for the comparison below.
    loaded = Identifier::FromSet(std::move(set.value().set));
    parse.push_back(orvane::bench::Seconds(parsed - start));
    // Measured from the same start as the parse time, so this figure includes parsing; the cost of
    // preparation alone is the difference of the two.
    ready.push_back(orvane::bench::Seconds(Clock::now() - start));
    const Clock::time_point b = Clock::now();
    const orvane::Result<std::unique_ptr<Identifier>> own = Identifier::LoadBuiltin();
    builtin.push_back(orvane::bench::Seconds(Clock::now() - b));
  }
  std::printf("load both published files: %.0f ms parsed and checked, %.0f ms ready to match "
              "(goal 300 ms); built-in set: %.0f ms\n",
              1000 * orvane::bench::Median(parse), 1000 * orvane::bench::Median(ready),
              1000 * orvane::bench::Median(builtin));

  const std::vector<std::string> skeletons = Skeletons(pronom + "/skeletons");
  const orvane::Result<std::unique_ptr<Identifier>> own = Identifier::LoadBuiltin();
  // The load figures are already printed, so without skeletons the run still counts as a success
  // and just omits the comparison.
  if (skeletons.empty() || !own.ok()) return 0;
  std::vector<double> with_builtin, with_loaded;
  // The two engines take turns within each round, so that a drift in the machine's speed falls on
  // both. Each sample is ten passes over all skeletons.
  for (int i = 0; i < 5; ++i) {
    with_builtin.push_back(IdentifyAll(*own.value(), skeletons, 10));
    with_loaded.push_back(IdentifyAll(*loaded, skeletons, 10));
  }
  // A ratio above 1 means that the loaded set identifies more slowly than the built-in one.
  std::printf("identify %zu skeletons x 10: built-in %.3f s, loaded %.3f s, ratio %.2fx\n",
              skeletons.size(), orvane::bench::Median(with_builtin), orvane::bench::Median(with_loaded),
              orvane::bench::Median(with_loaded) / orvane::bench::Median(with_builtin));
  return 0;
}
