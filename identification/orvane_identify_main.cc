// orvane-identify PATH...: identifies files with the built-in PRONOM set and
// prints one tab-separated line per identification: path, id, format,
// version, mime, class, basis, warning. Folders are walked recursively.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "backend/platform/directory_walk.h"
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
    std::unique_ptr<FileSource> source;
    orvane::Status s = FileSource::Open(path, &source);
    if (!s.ok()) return Complain(s.message());
    orvane::identification::IdentifyResult r = identifier_.Identify(*source, path);
    if (!r.error.ok()) return Complain(r.error.message());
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

  static bool Complain(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return false;
  }

 private:
  const Identifier& identifier_;
  std::string line_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH...\n", argv[0]);
    return 2;
  }
  std::unique_ptr<Identifier> identifier;
  orvane::Status s = Identifier::LoadBuiltin(&identifier);
  if (!s.ok()) {
    std::fprintf(stderr, "signature set: %s\n", s.message().c_str());
    return 1;
  }
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  Printer printer(*identifier);
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string root = argv[i];
    struct stat st;
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      ok &= printer.IdentifyFile(root);
      continue;
    }
    std::optional<orvane::platform::PlatformError> err =
        orvane::platform::WalkTree(root, [&](const orvane::platform::WalkEntry& e) {
          if (e.is_directory) return true;
          struct stat lst;
          // Links are not followed, and only regular files have contents.
          if (::lstat(std::string(e.path).c_str(), &lst) == 0 && S_ISREG(lst.st_mode)) {
            ok &= printer.IdentifyFile(std::string(e.path));
          }
          return true;
        });
    if (err) ok &= Printer::Complain(err->message);
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
