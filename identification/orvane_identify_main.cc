// orvane-identify [--format tsv|csv|droid|json] [--hash ALG] PATH...:
// identifies files with the built-in PRONOM set. Folders are walked
// recursively; see identification/README.md for the formats.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/lexical_path.h"
#include "checksum/algorithms.h"
#include "identification/byte_source.h"
#include "identification/hashing_source.h"
#include "identification/identifier.h"
#include "identification/report_writer.h"
#include "platform/platform_error.h"

namespace {

using orvane::Result;
using orvane::Status;
using orvane::identification::FileReport;
using orvane::identification::FileSource;
using orvane::identification::Identifier;
using orvane::identification::ReportWriter;

struct Options {
  orvane::identification::ReportFormat format = orvane::identification::ReportFormat::kTsv;
  const orvane::checksum::Algorithm* hash = nullptr;
  std::vector<std::string> paths;
};

constexpr char kUsage[] =
    "usage: %s [--format tsv|csv|droid|json] [--hash ALGORITHM] PATH...\n"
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
    std::string name = arg, value;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (arg == "--format" || arg == "--hash") {
      if (i + 1 >= argc) return arg + " needs a value";
      value = argv[++i];
    }
    if (name == "--format") {
      const auto format = orvane::identification::ParseReportFormat(value);
      if (!format) return "unknown format \"" + value + "\"";
      options->format = *format;
    } else if (name == "--hash") {
      options->hash = orvane::checksum::FindAlgorithmByLabel(value);
      if (options->hash == nullptr) options->hash = orvane::checksum::FindAlgorithmByKeyword(value);
      if (options->hash == nullptr) return "unknown hash algorithm \"" + value + "\"";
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

class Printer {
 public:
  Printer(const Identifier& identifier, const Options& options)
      : identifier_(identifier),
        options_(options),
        writer_(options.format, options.hash ? std::string(options.hash->label) : ""),
        digest_(options.hash ? options.hash->make() : nullptr) {}

  bool hash_available() const { return options_.hash == nullptr || digest_ != nullptr; }

  void PrintHeader() { Write(writer_.Header()); }

  // Answers false when the file could not be read.
  bool IdentifyFile(const std::string& path) {
    Result<FileReport> report = Report(path);
    if (!report.ok()) return Complain(report.status());
    Write(writer_.Lines(report.value(), ++row_));
    return true;
  }

  static bool Complain(const Status& failure) {
    std::fprintf(stderr, "%s\n", failure.message().c_str());
    return false;
  }

 private:
  Result<FileReport> Report(const std::string& path) {
    Result<std::unique_ptr<FileSource>> opened = FileSource::Open(path);
    if (!opened.ok()) return opened.status();
    FileSource& file = *opened.value();
    FileReport report;
    report.path = path;
    if (options_.format == orvane::identification::ReportFormat::kDroid) {
      report.absolute_path = AbsolutePath(path);
    }
    report.size = file.Size();
    report.modified = file.opened_state().modified.tv_sec;
    orvane::identification::IdentifyResult r;
    if (digest_ == nullptr) {
      r = identifier_.Identify(file, path);
    } else {
      orvane::identification::HashingSource hashing(file, *digest_);
      r = identifier_.Identify(hashing, path);
      if (r.error.ok()) {
        Result<std::string> sum = hashing.Finish();
        if (!sum.ok()) return sum.status();
        report.hash = std::move(sum).value();
      }
    }
    if (!r.error.ok()) return r.error;
    if (digest_ != nullptr) {
      // A digest of bytes that moved under the reads stands for no state the
      // file ever had.
      if (Status same = file.CheckUnchanged(); !same.ok()) return same;
    }
    report.identifications = std::move(r.identifications);
    return report;
  }

  static void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

  const Identifier& identifier_;
  const Options& options_;
  ReportWriter writer_;
  std::unique_ptr<orvane::checksum::Digest> digest_;
  uint64_t row_ = 0;
};

// Identifies every regular file below root, names in byte order, links not
// followed. Unlike a walk that stops at its first error, a folder that cannot
// be listed is reported and the walk goes on with the rest.
bool WalkFolder(const std::string& root, Printer& printer) {
  bool ok = true;
  std::vector<std::string> pending = {root};
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      ok &= Printer::Complain(orvane::platform::ErrnoError("open", dir, errno));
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
        ok &= Printer::Complain(orvane::platform::ErrnoError("lstat", path, errno));
      } else if (S_ISDIR(st.st_mode)) {
        subdirs.push_back(path);
      } else if (S_ISREG(st.st_mode)) {
        ok &= printer.IdentifyFile(path);
      }
    }
    // Depth-first in name order: the first subfolder is taken next.
    pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::string problem = ParseOptions(argc, argv, &options); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  const orvane::Result<std::unique_ptr<Identifier>> identifier = Identifier::LoadBuiltin();
  if (!identifier.ok()) {
    std::fprintf(stderr, "signature set: %s\n", identifier.message().c_str());
    return 1;
  }
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  Printer printer(*identifier.value(), options);
  if (!printer.hash_available()) {
    std::fprintf(stderr, "hash: %s is not available from the checksum library\n",
                 std::string(options.hash->label).c_str());
    return 1;
  }
  printer.PrintHeader();
  bool ok = true;
  for (const std::string& root : options.paths) {
    struct stat st;
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      ok &= printer.IdentifyFile(root);
      continue;
    }
    ok &= WalkFolder(root, printer);
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
