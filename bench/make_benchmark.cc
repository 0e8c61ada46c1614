// orvane-bag make against the same work done by standard tools in the same
// run: `cp -r`, `sync`, each copied file dropped from the page cache
// (posix_fadvise, as `dd iflag=nocache` does, without a process per file)
// and read back from the disk through `sha256sum`. That read back is what
// makes a copy verified, and make does it for every file too. Two trees: 1 GiB
// in 1,000 files of 1 MiB, and 100,000 files up to 4 KB in 1,111 folders
// (the ingest benchmark's). Runs alternate, three of each after a warm-up
// (the sources stay in the page cache for both); the disk is flushed before
// every run, and each run writes to a folder of its own. Under /var/tmp by default, which is on
// the disk where /tmp may be in memory.
//
//   build-bench/bin/make_benchmark [ORVANE_BAG] [ROOT]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tree.h"

namespace {

namespace fs = std::filesystem;

// Runs `command` through the shell, or exits 1.
void run(const std::string& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed (status %d): %s\n", status, command.c_str());
    std::exit(1);
  }
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 1,000 files of 1 MiB of random bytes in ten folders.
void makeLarge(const std::string& root) {
  std::mt19937_64 random(20261218);
  std::string bytes(size_t{1} << 20, '\0');
  for (int i = 0; i < 1000; ++i) {
    const std::string folder = root + "/part " + std::to_string(i / 100);
    fs::create_directories(folder);
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      const uint64_t word = random();
      std::memcpy(bytes.data() + at, &word, 8);
    }
    std::ofstream(folder + "/scan " + std::to_string(i) + ".tif", std::ios::binary) << bytes;
  }
}

// Drops every file below `root` from the page cache; the files must be on
// the disk already (sync), since only clean pages are dropped.
void dropFromCache(const std::string& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// A fresh place for each run, so that no run waits for the last one's
// output to be removed (100,000 files take minutes to remove on a busy
// machine); they go at the end. Nothing is left dirty before the run.
std::string fresh(const std::string& out) {
  static int runs = 0;
  const std::string place = out + "/" + std::to_string(++runs);
  fs::create_directories(out);
  run("sync");
  return place;
}

double tools(const std::string& source, const std::string& into) {
  const std::string out = fresh(into);
  const auto start = std::chrono::steady_clock::now();
  run("cp -r '" + source + "' '" + out + "' && sync");
  dropFromCache(out);
  run("cd '" + out + "' && find . -type f -print0 | xargs -0 sha256sum >/dev/null");
  return since(start);
}

double make(const std::string& tool, const std::string& options, const std::string& source,
            const std::string& into) {
  const std::string out = fresh(into);
  const auto start = std::chrono::steady_clock::now();
  run(tool + " make " + options + " '" + source + "' '" + out + "' >/dev/null");
  return since(start);
}

void compare(const std::string& tool, const std::string& name, const std::string& source,
             const std::string& out) {
  run("find '" + source + "' -type f -print0 | xargs -0 cat >/dev/null");
  tools(source, out);
  make(tool, "--algorithm sha256", source, out);
  std::vector<double> reference, sha256, both;
  for (int i = 0; i < 3; ++i) {
    reference.push_back(tools(source, out));
    sha256.push_back(make(tool, "--algorithm sha256", source, out));
    both.push_back(make(tool, "", source, out));
    // Each round as it ends: a long run on a busy machine shows it is alive.
    std::fprintf(stderr, "%s, round %d: %.3f / %.3f / %.3f s\n", name.c_str(), i + 1, reference.back(),
                 sha256.back(), both.back());
  }
  run("rm -rf '" + out + "'");
  const auto line = [](const char* what, const std::vector<double>& times, double against) {
    std::printf("  %-44s", what);
    for (double t : times) std::printf(" %7.3f", t);
    const double best = *std::min_element(times.begin(), times.end());
    std::printf(" s   best %7.3f s", best);
    if (against > 0) std::printf("  (%.2fx)", best / against);
    std::printf("\n");
  };
  const double best_reference = *std::min_element(reference.begin(), reference.end());
  std::printf("%s\n", name.c_str());
  line("cp -r, sync, dropped, sha256sum read back", reference, 0);
  line("orvane-bag make --algorithm sha256", sha256, best_reference);
  line("orvane-bag make (sha256 and sha512)", both, best_reference);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = argc > 1 ? argv[1] : ORVANE_BAG_BINARY;
  const std::string root =
      argc > 2 ? argv[2] : "/var/tmp/orvane-make-benchmark-" + std::to_string(getpid());
  fs::create_directories(root);
  makeLarge(root + "/large");
  compare(tool, "1,000 files of 1 MiB (1 GiB)", root + "/large", root + "/out");
  fs::remove_all(root + "/large");
  orvane::bench::MakeTree(root + "/small", 10);
  compare(tool, "100,000 files up to 4 KB in 1,111 folders", root + "/small", root + "/out");
  fs::remove_all(root);
  return 0;
}
