// orvane-bag validate against one `openssl dgst -sha256` over the same
// payload: 1 GiB in 1,000 files, and 100,000 small files. Then what a
// commit's verification costs: the 1 GiB payload copied file by file on one
// thread as a commit copies (flushed, then renamed into place) without a
// check, verified against the manifest's SHA-256, and verified against one
// taken while copying, beside cp -r. The bags and copies are made under /tmp
// at run time and removed at the end.
//
//   build-bench/bin/bag_benchmark [ORVANE_BAG]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "checksum/digest.h"
#include "output/verified_copy.h"
#include "platform/output_folder.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long max_rss_kib = 0;
};

// Runs `command` through the shell; its time and peak memory, or exits 1.
Run timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed (status %d): %s\n", status, command.c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// Best of three, after one run that fills the page cache.
Run best(const std::string& command) {
  timed(command);
  Run fastest{1e9, 0};
  for (int i = 0; i < 3; ++i) {
    const Run run = timed(command);
    if (run.seconds < fastest.seconds) fastest = run;
  }
  return fastest;
}

// `count` files of `size` random bytes in a bag at `bag`, with its SHA-256
// manifest.
void makeBag(const std::string& bag, int count, size_t size) {
  fs::remove_all(bag);
  std::mt19937_64 random(20261216);
  std::string bytes(size, '\0');
  std::string manifest;
  for (int i = 0; i < count; ++i) {
    const std::string relative =
        "data/" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".bin";
    fs::create_directories(fs::path(bag + "/" + relative).parent_path());
    for (size_t at = 0; at + 8 <= size; at += 8) {
      const uint64_t word = random();
      std::memcpy(bytes.data() + at, &word, 8);
    }
    std::ofstream(bag + "/" + relative, std::ios::binary) << bytes;
    auto digest = orvane::checksum::NewDigest("SHA256");
    digest->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    manifest += digest->HexSum() + "  " + relative + "\n";
  }
  std::ofstream(bag + "/manifest-sha256.txt") << manifest;
  std::ofstream(bag + "/bagit.txt") << "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";
}

void compare(const std::string& tool, const std::string& name, const std::string& bag) {
  const Run openssl =
      best("cd " + bag + " && find data -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null");
  const Run full = best(tool + " validate " + bag + " >/dev/null");
  const Run fast = best(tool + " validate --fast " + bag + " >/dev/null");
  std::printf("%s\n", name.c_str());
  std::printf("  openssl dgst -sha256       %7.3f s\n", openssl.seconds);
  std::printf("  orvane-bag validate        %7.3f s  (%.2fx openssl)  peak %.1f MiB\n",
              full.seconds, full.seconds / openssl.seconds, full.max_rss_kib / 1024.0);
  std::printf("  orvane-bag validate --fast %7.3f s  peak %.1f MiB\n", fast.seconds,
              fast.max_rss_kib / 1024.0);
}

// Copies the payload of `bag` to `to` file by file; with `verify`, each copy
// is read back and checked, against the manifest's digest when `stored`.
double copyPayload(const std::string& bag, const std::string& to, bool verify, bool stored) {
  fs::remove_all(to);
  orvane::Result<orvane::platform::OutputFolder> folder = orvane::platform::OutputFolder::Open(to);
  if (!folder.ok()) {
    std::fprintf(stderr, "%s\n", folder.message().c_str());
    std::exit(1);
  }
  std::ifstream manifest(bag + "/manifest-sha256.txt");
  std::vector<std::pair<std::string, std::string>> files;  // path in the bag, digest
  for (std::string digest, path; manifest >> digest >> path;) files.emplace_back(path, digest);
  const auto start = std::chrono::steady_clock::now();
  std::string made;
  for (const auto& [path, digest] : files) {
    const std::string parent = fs::path(path).parent_path().string();
    if (parent != made && !fs::exists(to + "/" + parent)) {
      for (const std::string& step : {std::string("data"), parent}) {
        if (fs::exists(to + "/" + step)) continue;
        if (orvane::Status s = folder.value().MakeFolder(step, std::nullopt); !s.ok()) {
          std::fprintf(stderr, "%s\n", s.message().c_str());
          std::exit(1);
        }
      }
      made = parent;
    }
    orvane::VerifiedCopy check(stored ? orvane::SourceDigest{"SHA256", digest} : orvane::SourceDigest{});
    const orvane::Status copied =
        folder.value().CopyFile(bag + "/" + path, path, nullptr, verify ? &check : nullptr);
    if (!copied.ok()) {
      std::fprintf(stderr, "%s\n", copied.message().c_str());
      std::exit(1);
    }
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(to);
  return took;
}

void compareCopies(const std::string& bag, const std::string& to) {
  double cp = 1e9, plain = 1e9, stored = 1e9, computed = 1e9;
  for (int i = 0; i < 3; ++i) {
    fs::remove_all(to);
    cp = std::min(cp, timed("cp -r " + bag + "/data " + to).seconds);
    fs::remove_all(to);
    plain = std::min(plain, copyPayload(bag, to, false, false));
    stored = std::min(stored, copyPayload(bag, to, true, true));
    computed = std::min(computed, copyPayload(bag, to, true, false));
  }
  std::printf("copying 1,000 files of 1 MiB, one thread (best of 3)\n");
  std::printf("  cp -r                               %7.3f s\n", cp);
  std::printf("  copied and flushed, no check        %7.3f s  (%.2fx cp -r)\n", plain, plain / cp);
  std::printf("  verified against the manifest       %7.3f s  (%.2fx unchecked)\n", stored, stored / plain);
  std::printf("  verified against a SHA-256 taken    %7.3f s  (%.2fx unchecked)\n", computed,
              computed / plain);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = argc > 1 ? argv[1] : ORVANE_BAG_BINARY;
  const std::string root = "/tmp/orvane-bag-benchmark-" + std::to_string(getpid());
  makeBag(root + "/large", 1000, size_t{1} << 20);
  compare(tool, "1,000 files of 1 MiB (1 GiB)", root + "/large");
  compareCopies(root + "/large", root + "/copy");
  fs::remove_all(root + "/large");
  makeBag(root + "/small", 100000, 2048);
  compare(tool, "100,000 files of 2 KiB", root + "/small");
  fs::remove_all(root);
  return 0;
}
