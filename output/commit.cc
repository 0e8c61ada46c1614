#include "output/commit.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/bagit.h"
#include "base/lexical_path.h"
#include "platform/directories.h"
#include "platform/file_copy.h"
#include "platform/file_write.h"

namespace orvane {
namespace {

bool isFolder(int32_t typ) {
  return typ == v1::RECORD_TYPE_DIRECTORY || typ == v1::RECORD_TYPE_VIRTUAL_DIRECTORY;
}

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

std::string quoted(std::string_view text) { return "\"" + printable(text) + "\""; }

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

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

struct Step {
  enum class Kind { kLocation, kFolder, kFile, kVirtualFile };
  Kind kind;
  std::string destination;
  std::string source;    // kFile: the file to copy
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
    const bool folder = isFolder(record.typ);
    if (!folder && record.typ != v1::RECORD_TYPE_FILE &&
        record.typ != v1::RECORD_TYPE_VIRTUAL_FILE) {
      return Status();
    }
    std::string destination;
    Status s = Destination(record, id, &destination);
    if (!s.ok()) return s;
    Step step{Step::Kind::kFolder, destination, {}, {}};
    if (folder) {
      folders_.push_back(destination);
    } else if (record.typ == v1::RECORD_TYPE_FILE) {
      step.kind = Step::Kind::kFile;
      step.source = record.path;
    } else {
      step.kind = Step::Kind::kVirtualFile;
      s = virtualFileContents(store_, id, &step.contents);
      if (!s.ok()) return s;
    }
    steps_.push_back(std::move(step));
    return Status();
  }

  std::vector<Step> TakeSteps() { return std::move(steps_); }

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
    folders_.assign(1, cleanPath(location));
    steps_.push_back(Step{Step::Kind::kLocation, folders_.front(), {}, {}});
    return Status();
  }

  Status Destination(const Record& record, int32_t id, std::string* destination) {
    const std::string name = outputName(record);
    if (!usableName(name)) {
      return Status::Error("output name " + quoted(name) + " of record " + std::to_string(id) +
                           " is not a usable file name: it must not be empty, \".\" or \"..\", "
                           "nor hold \"/\" or a NUL byte");
    }
    *destination = joinPath(folders_.back(), name);
    auto [taken, fresh] = written_.emplace(*destination, id);
    if (!fresh) {
      return Status::Error("output name " + quoted(name) + " of record " + std::to_string(id) +
                           " is already used by record " + std::to_string(taken->second) +
                           " in the same folder");
    }
    return Status();
  }

  Store& store_;
  // folders_[d]: the folder that records at depth d + 1 are written into.
  std::vector<std::string> folders_;
  std::unordered_map<std::string, int32_t> written_;
  std::vector<Step> steps_;
};

Status fromPlatform(const std::optional<platform::PlatformError>& error) {
  return error ? Status::Error(error->message) : Status();
}

Status apply(const Step& step) {
  switch (step.kind) {
    case Step::Kind::kLocation:
      return fromPlatform(platform::MakeDirectories(step.destination));
    case Step::Kind::kFolder:
      return fromPlatform(platform::MakeDirectory(step.destination));
    case Step::Kind::kFile:
      return Copy(step.destination, step.source);
    case Step::Kind::kVirtualFile:
      return fromPlatform(platform::WriteFile(step.destination, step.contents));
  }
  return Status();
}

}  // namespace

std::string outputName(const Record& record) {
  for (std::string_view field : {"output_name", "input_name"}) {
    std::vector<std::string> values =
        getFieldValues(record.metadata, makePath({{"orvane", field}}));
    if (!values.empty()) return std::move(values.front());
  }
  std::string_view path = record.path;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  if (path.empty()) return ".";
  const size_t separator = path.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

Status Copy(const std::string& destination, const std::string& source) {
  constexpr std::string_view kNulText = "the path holds a NUL byte";
  if (destination.find('\0') != std::string::npos) {
    return Status::Error("error creating destination name " + printable(destination) + ", got " +
                         std::string(kNulText));
  }
  if (source.find('\0') != std::string::npos) {
    return Status::Error("error creating source name " + printable(source) + ", got " +
                         std::string(kNulText));
  }
  if (std::optional<platform::PlatformError> error = platform::CopyFile(source, destination)) {
    return Status::Error("error executing copy from " + source + " to " + destination + ", got " +
                         error->message);
  }
  return Status();
}

Status Commit(Store& store) {
  Planner planner(store);
  Status s = store.Walk(kOutputRootId, v1::GRAPH_TYPE_OUTPUT,
                        [&planner](Record& record, int32_t id, int32_t depth) {
                          return planner.Visit(record, id, depth);
                        });
  if (!s.ok()) return s;
  for (const Step& step : planner.TakeSteps()) {
    s = apply(step);
    if (!s.ok()) return s;
  }
  return Status();
}

}  // namespace orvane
