// orvane-identify [--format tsv|csv|droid|json] [--hash ALG] [-j N] [-z]
// [--signature-file FILE] [--container-signature-file FILE] PATH...:
// identifies files with the built-in PRONOM set (or newer published files in
// place of its parts), on N threads with output in the order of one, and
// with -z the members of archives. Folders are walked recursively; see
// identification/README.md for the formats.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/lexical_path.h"
#include "base/ordered_pool.h"
#include "checksum/algorithms.h"
#include "identification/archive_walker.h"
#include "identification/builder/signature_files.h"
#include "identification/byte_source.h"
#include "identification/hashing_source.h"
#include "identification/identifier.h"
#include "identification/progress_line.h"
#include "identification/report_writer.h"
#include "platform/platform_error.h"

namespace {

using orvane::Result;
using orvane::Status;
using orvane::identification::FileReport;
using orvane::identification::FileSource;
using orvane::identification::Identifier;
using orvane::identification::ProgressLine;
using orvane::identification::ReportWriter;

struct Options {
  orvane::identification::ReportFormat format = orvane::identification::ReportFormat::kTsv;
  const orvane::checksum::Algorithm* hash = nullptr;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  bool archives = false;
  bool progress = true;
  orvane::identification::SignatureFiles signatures;
  std::vector<std::string> paths;
};

constexpr char kUsage[] =
    "usage: %s [--format tsv|csv|droid|json] [--hash ALGORITHM] [-j THREADS] [-z] [--no-progress]\n"
    "       [--signature-file DROID_SignatureFile_V*.xml]\n"
    "       [--container-signature-file container-signature-*.xml] PATH...\n"
    "ALGORITHM: SHA512, SHA256, SHA1, MD5, CRC, blake2b-512, blake2b-256, XXH64\n"
    "(or the keywords sha512, sha256, sha1, md5, crc, blake512, blake256, xx64)\n";

// Answers an error text, or empty when the arguments are usable.
std::string ParseOptions(int argc, char** argv, Options* options) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      options->paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "-z") {
      options->archives = true;
      continue;
    }
    if (arg == "--no-progress") {
      options->progress = false;
      continue;
    }
    std::string name = arg, value;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (arg == "--format" || arg == "--hash" || arg == "-j" || arg == "--signature-file" ||
               arg == "--container-signature-file") {
      if (i + 1 >= argc) return arg + " needs a value";
      value = argv[++i];
    } else if (arg.rfind("-j", 0) == 0) {
      name = "-j";
      value = arg.substr(2);
    }
    if (name == "--format") {
      const auto format = orvane::identification::ParseReportFormat(value);
      if (!format) return "unknown format \"" + value + "\"";
      options->format = *format;
    } else if (name == "--hash") {
      options->hash = orvane::checksum::FindAlgorithmByLabel(value);
      if (options->hash == nullptr) options->hash = orvane::checksum::FindAlgorithmByKeyword(value);
      if (options->hash == nullptr) return "unknown hash algorithm \"" + value + "\"";
    } else if (name == "--signature-file" || name == "--container-signature-file") {
      if (value.empty()) return name + " needs a file";
      (name == "--signature-file" ? options->signatures.binary : options->signatures.container) = value;
    } else if (name == "-j") {
      char* end = nullptr;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 1 || n > 1024) return "-j needs a number from 1 to 1024";
      options->threads = static_cast<unsigned>(n);
    } else {
      return "unknown option " + arg;
    }
  }
  if (options->paths.empty()) return "no PATH given";
  return {};
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return orvane::cleanPath(path);
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) cwd.resize(cwd.size() * 2);
  return orvane::cleanPath(std::string(cwd.data()) + "/" + path);
}

// One entry of the run, in output order: a file to identify, or a failure
// of the walk to report in its place.
struct Item {
  std::string path;
  Status walk_error;
};

// Lists every regular file below root for identification, names in byte
// order, links not followed. Unlike a walk that stops at its first error, a
// folder that cannot be listed is reported (in its place) and the walk goes
// on with the rest.
void WalkFolder(const std::string& root, std::vector<Item>* items, ProgressLine& progress) {
  std::vector<std::string> pending = {root};
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      items->push_back({dir, orvane::platform::ErrnoError("open", dir, errno)});
      continue;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<std::string> subdirs;
    for (const std::string& name : names) {
      const std::string path = dir.back() == '/' ? dir + name : dir + "/" + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) {
        items->push_back({path, orvane::platform::ErrnoError("lstat", path, errno)});
      } else if (S_ISDIR(st.st_mode)) {
        subdirs.push_back(path);
      } else if (S_ISREG(st.st_mode)) {
        items->push_back({path, Status()});
        progress.Found();
      }
    }
    // Depth-first in name order: the first subfolder is taken next.
    pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
  }
}

// What one file came to: its report (with -z, its members' after it), or
// the error that stopped it.
struct Outcome {
  std::vector<FileReport> reports;
  Status error;
};

// Thread-safe: each call makes its own source and digest.
Outcome IdentifyFile(const Identifier& identifier, const Options& options, const std::string& path) {
  Outcome out;
  Result<std::unique_ptr<FileSource>> opened = FileSource::Open(path);
  if (!opened.ok()) return {{}, opened.status()};
  FileSource& file = *opened.value();
  FileReport& report = out.reports.emplace_back();
  report.path = path;
  if (options.format == orvane::identification::ReportFormat::kDroid) {
    report.absolute_path = AbsolutePath(path);
  }
  report.size = file.Size();
  report.modified = file.opened_state().modified.tv_sec;
  orvane::identification::IdentifyResult r;
  if (options.hash == nullptr) {
    r = identifier.Identify(file, path);
  } else {
    const std::unique_ptr<orvane::checksum::Digest> digest = options.hash->make();
    if (digest == nullptr) return {{}, Status::Error("hash " + path + ": checksum library failed")};
    orvane::identification::HashingSource hashing(file, *digest);
    r = identifier.Identify(hashing, path);
    if (r.error.ok()) {
      Result<std::string> sum = hashing.Finish();
      if (!sum.ok()) return {{}, sum.status()};
      report.hash = std::move(sum).value();
      // A digest of bytes that moved under the reads stands for no state the
      // file ever had.
      if (Status same = file.CheckUnchanged(); !same.ok()) return {{}, same};
    }
  }
  if (!r.error.ok()) return {{}, r.error};
  report.identifications = std::move(r.identifications);
  if (options.archives) {
    orvane::identification::WalkArchive(identifier, file, options.hash, {}, &out.reports);
  }
  return out;
}

// The built-in set, or the files given over it, each warning on standard
// error.
orvane::Result<std::unique_ptr<Identifier>> LoadIdentifier(
    const orvane::identification::SignatureFiles& files) {
  if (files.builtin()) return Identifier::LoadBuiltin();
  orvane::Result<orvane::identification::LoadedSignatures> loaded =
      orvane::identification::LoadSignatureFiles(files);
  if (!loaded.ok()) return loaded.status();
  for (const std::string& warning : loaded.value().warnings) {
    std::fprintf(stderr, "warning: %s\n", warning.c_str());
  }
  return Identifier::FromSet(std::move(loaded.value().set));
}

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void Complain(const Status& failure) { std::fprintf(stderr, "%s\n", failure.message().c_str()); }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::string problem = ParseOptions(argc, argv, &options); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  const orvane::Result<std::unique_ptr<Identifier>> identifier = LoadIdentifier(options.signatures);
  if (!identifier.ok()) {
    std::fprintf(stderr, "signature set: %s\n", identifier.message().c_str());
    return 1;
  }
  const orvane::identification::SignatureSet& set = identifier.value()->set();
  // Which release answered belongs with the answers; on standard error, so
  // that every format's columns stay as they are.
  std::fprintf(stderr, "signatures: %s\n", orvane::identification::DescribeRelease(set).c_str());
  if (options.hash != nullptr && options.hash->make() == nullptr) {
    std::fprintf(stderr, "hash: %s is not available from the checksum library\n",
                 std::string(options.hash->label).c_str());
    return 1;
  }
  ProgressLine progress(STDERR_FILENO, options.progress && ProgressLine::IsTerminal(STDERR_FILENO),
                        ProgressLine::SameTerminal(STDOUT_FILENO, STDERR_FILENO));
  std::vector<Item> items;
  for (const std::string& root : options.paths) {
    struct stat st;
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      items.push_back({root, Status()});
      progress.Found();
    } else {
      WalkFolder(root, &items, progress);
    }
  }
  progress.StartIdentifying(items.size());
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  ReportWriter writer(options.format, options.hash ? std::string(options.hash->label) : "");
  writer.set_signature_release(set.binary_release, set.container_release);
  Write(writer.Header());
  bool ok = true;
  uint64_t row = 0;
  orvane::ForEachOrdered<Outcome>(
      items.size(), options.threads,
      [&](size_t i) {
        if (!items[i].walk_error.ok()) return Outcome{{}, items[i].walk_error};
        return IdentifyFile(*identifier.value(), options, items[i].path);
      },
      [&](size_t, Outcome& outcome) {
        if (!outcome.error.ok() || progress.shares_terminal()) progress.Erase();
        if (!outcome.error.ok()) {
          // Keeps the error beside the lines of the files around it when
          // both streams go to one file.
          std::fflush(stdout);
          Complain(outcome.error);
          ok = false;
        } else {
          const uint64_t first = row + 1;
          for (const FileReport& report : outcome.reports) {
            Write(writer.Lines(report, ++row, report.parent < 0 ? 0 : first + report.parent));
          }
          // The results must be on the terminal before the line is drawn
          // below them again.
          if (progress.shares_terminal()) std::fflush(stdout);
        }
        progress.Identified();
        // A file that failed is reported in its place; the rest go on.
        return true;
      });
  std::fflush(stdout);
  progress.Finish();
  return ok ? 0 : 1;
}
