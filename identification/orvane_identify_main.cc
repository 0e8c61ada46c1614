// orvane-identify PATH...: identifies files with the built-in PRONOM set and
// prints one tab-separated line per identification: path, id, format,
// version, mime, class, basis, warning. Folders are walked recursively.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_error.h"
#include "identification/byte_source.h"
#include "identification/identifier.h"

namespace {

using orvane::identification::FileSource;
using orvane::identification::Identifier;

class Printer {
 public:
  explicit Printer(const Identifier& identifier) : identifier_(identifier) {}

  // Answers false when the file could not be read.
  bool IdentifyFile(const std::string& path) {
    orvane::Result<std::unique_ptr<FileSource>> source = FileSource::Open(path);
    if (!source.ok()) return Complain(source.status());
    orvane::identification::IdentifyResult r = identifier_.Identify(*source.value(), path);
    if (!r.error.ok()) return Complain(r.error);
    for (const auto& id : r.identifications) {
      line_ = path;
      for (size_t i = 1; i < id.size(); ++i) {
        line_ += '\t';
        line_ += id[i];
      }
      line_ += '\n';
      std::fwrite(line_.data(), 1, line_.size(), stdout);
    }
    return true;
  }

  static bool Complain(const orvane::Status& failure) {
    std::fprintf(stderr, "%s\n", failure.message().c_str());
    return false;
  }

 private:
  const Identifier& identifier_;
  std::string line_;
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
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH...\n", argv[0]);
    return 2;
  }
  const orvane::Result<std::unique_ptr<Identifier>> identifier = Identifier::LoadBuiltin();
  if (!identifier.ok()) {
    std::fprintf(stderr, "signature set: %s\n", identifier.message().c_str());
    return 1;
  }
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  Printer printer(*identifier.value());
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string root = argv[i];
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
