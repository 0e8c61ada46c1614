#include "output/commit.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/bagit.h"
#include "base/lexical_path.h"
#include "platform/output_folder.h"

namespace orvane {
namespace {

// Control bytes would make an error text unreadable, and a NUL would cut it
// short wherever it is passed on as a C string.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about a string
// literal prepended with operator+, wrongly.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += printable(text);
  out += '"';
  return out;
}

// A name the file system would read as something other than one new entry of
// the folder it is written into: empty, "." or "..", or holding a separator of
// this system (a backslash is one only on Windows; elsewhere it is an ordinary
// character that file names from disk may well contain).
bool usableName(std::string_view name) {
#ifdef _WIN32
  constexpr std::string_view kForbidden("/\\\0", 3);
#else
  constexpr std::string_view kForbidden("/\0", 2);
#endif
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(kForbidden) == std::string_view::npos;
}

// Paths below the output location; the location itself is "".
std::string joinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty()) joined += '/';
  joined += name;
  return joined;
}

struct Step {
  enum class Kind { kFolder, kFile, kVirtualFile };
  Kind kind;
  std::string relative;  // below the output location
  std::string source;    // kFile: the file to copy; kFolder: the folder it stands for, if any
  std::string contents;  // kVirtualFile: the bytes to write
};

// Walks the output graph once, under the store lock, into the list of writes
// that the commit will make; refuses anything that would not land where the
// graph arranges it.
class Planner {
 public:
  explicit Planner(Store& store) : store_(store) {}

  Status Visit(const Record& record, int32_t id, int32_t depth) {
    if (depth == 0) return Location(record);
    // A record hangs below something that made no folder (a file, an
    // archive): the folder of an earlier sibling would be taken instead.
    if (folders_.size() < static_cast<size_t>(depth)) {
      return Status::Error("record " + std::to_string(id) + " (" + quoted(outputName(record)) +
                           ") cannot be committed: its parent in the output graph is not a folder");
    }
    folders_.resize(depth);
    const bool folder = isContainer(&record);
    if (!folder && record.typ != v1::RECORD_TYPE_FILE &&
        record.typ != v1::RECORD_TYPE_VIRTUAL_FILE) {
      return Status();
    }
    Result<std::string> relative = Relative(record, id);
    if (!relative.ok()) return relative.status();
    Step step{Step::Kind::kFolder, std::move(relative).value(), {}, {}};
    if (folder) {
      folders_.push_back(step.relative);
      if (record.typ == v1::RECORD_TYPE_DIRECTORY) step.source = record.path;
    } else if (record.typ == v1::RECORD_TYPE_FILE) {
      if (record.path.find('\0') != std::string::npos) {
        return Status::Error("error creating source name " + printable(record.path) +
                             ", got the path holds a NUL byte");
      }
      step.kind = Step::Kind::kFile;
      step.source = record.path;
      if (record.size > 0 && __builtin_add_overflow(bytes_, record.size, &bytes_)) {
        bytes_ = INT64_MAX;
      }
    } else {
      step.kind = Step::Kind::kVirtualFile;
      Result<std::string> contents = virtualFileContents(store_, id);
      if (!contents.ok()) return contents.status();
      step.contents = std::move(contents).value();
      // A bag's declaration goes last, so a bag cut short is incomplete to
      // every reader.
      if (depth == 1 && step.relative == "bagit.txt") {
        last_.push_back(std::move(step));
        return Status();
      }
    }
    steps_.push_back(std::move(step));
    return Status();
  }

  const std::string& location() const { return location_; }
  // The sizes of the files to copy, as the store knows them.
  int64_t bytes() const { return bytes_; }

  std::vector<Step> TakeSteps() {
    for (Step& step : last_) steps_.push_back(std::move(step));
    last_.clear();
    return std::move(steps_);
  }

 private:
  Status Location(const Record& record) {
    if (record.typ != v1::RECORD_TYPE_ROOT) {
      return Status::Error("the output graph does not start at the output root");
    }
    const std::vector<std::string> values =
        getFieldValues(record.metadata, makePath({{"orvane", "output_location"}}));
    if (values.empty() || values.front().empty()) {
      return Status::Error("output location has not been set");
    }
    const std::string& location = values.front();
    if (location.find('\0') != std::string::npos) {
      return Status::Error("output location " + quoted(location) + " holds a NUL byte");
    }
    location_ = cleanPath(location);
    folders_.assign(1, "");
    return Status();
  }

  Result<std::string> Relative(const Record& record, int32_t id) {
    const std::string name = outputName(record);
    if (!usableName(name)) {
      return Status::Error("output name " + quoted(name) + " of record " + std::to_string(id) +
                           " is not a usable file name: it must not be empty, \".\" or \"..\", "
                           "nor hold \"/\" or a NUL byte");
    }
    std::string relative = joinPath(folders_.back(), name);
    auto [taken, fresh] = written_.emplace(relative, id);
    if (!fresh) {
      return Status::Error("output name " + quoted(name) + " of record " + std::to_string(id) +
                           " is already used by record " + std::to_string(taken->second) +
                           " in the same folder");
    }
    return relative;
  }

  Store& store_;
  std::string location_;
  // folders_[d]: the folder (below the location) that records at depth d + 1
  // are written into.
  std::vector<std::string> folders_;
  std::unordered_map<std::string, int32_t> written_;
  std::vector<Step> steps_;
  std::vector<Step> last_;
  int64_t bytes_ = 0;
};

// The permission bits of the folder a directory record stands for; none when
// it is gone or unreadable, and the new folder then gets the usual ones.
std::optional<mode_t> folderMode(const std::string& source) {
  struct stat st;
  if (source.empty() || stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return st.st_mode & 0777;
}

Status apply(platform::OutputFolder& out, const Step& step, TaskProgress* progress) {
  switch (step.kind) {
    case Step::Kind::kFolder:
      return out.MakeFolder(step.relative, folderMode(step.source));
    case Step::Kind::kFile:
      if (Status copied = out.CopyFile(step.source, step.relative, progress); !copied.ok()) {
        if (progress != nullptr && progress->cancelled()) return copied;
        return Status::Error("error executing copy from " + step.source + " to " +
                             joinPath(out.location(), step.relative) + ", got " +
                             copied.message());
      }
      return Status();
    case Step::Kind::kVirtualFile:
      return out.WriteFile(step.relative, step.contents);
  }
  return Status();
}

}  // namespace

Status Commit(Store& store, TaskProgress* progress) {
  Planner planner(store);
  Status s = store.Walk(kOutputRootId, v1::GRAPH_TYPE_OUTPUT,
                        [&planner](Record& record, int32_t id, int32_t depth) {
                          return planner.Visit(record, id, depth);
                        });
  if (!s.ok()) return s;
  Result<platform::OutputFolder> out = platform::OutputFolder::Open(planner.location());
  if (!out.ok()) return out.status();
  // A second commit to the same place would otherwise write a plain copy
  // inside the bag the first one made, which no validator then accepts.
  if (out.value().Holds("bagit.txt")) {
    return Status::Error("output location " + quoted(planner.location()) +
                         " holds a bag (bagit.txt): choose another output directory");
  }
  if (progress != nullptr) progress->Start("bytes", planner.bytes());
  for (const Step& step : planner.TakeSteps()) {
    if (Status go_on = CheckCancelled(progress); !go_on.ok()) return go_on;
    if (progress != nullptr) progress->SetCurrent(step.source.empty() ? step.relative : step.source);
    s = apply(out.value(), step, progress);
    if (!s.ok()) return s;
  }
  return out.value().Finish();
}

}  // namespace orvane
