#include "backend/ingest.h"

#include <utility>
#include <vector>

#include "backend/lexical_path.h"
#include "backend/platform/directory_walk.h"
#include "backend/platform/local_time.h"
#include "backend/platform/log_line.h"
#include "backend/query.h"

namespace orvane {
namespace {

MetaNode timeNode(std::string_view name, std::string value) {
  return MetaNode{Field::make("orvane_windows", name, value), {}};
}

}  // namespace

std::optional<FileInfo> fileinfo(const std::string& path, const platform::FileTimes* times) {
  platform::FileTimes read;
  if (times == nullptr) {
    platform::Result<platform::FileTimes> result = platform::ReadFileTimes(path);
    if (!result.ok()) {
      platform::LogLine(result.error().message);
      return std::nullopt;
    }
    read = result.value();
    times = &read;
  }
  FileInfo info;
  info.lastWrite = times->last_write;
  info.node.field = Field::make("orvane_windows", "file_information_basic", "");
  info.node.children.reserve(4);
  info.node.children.push_back(timeNode(
      "CreationTime", times->creation_known ? platform::FormatRfc3339Local(times->creation) : ""));
  info.node.children.push_back(
      timeNode("LastAccessTime", platform::FormatRfc3339Local(times->last_access)));
  info.node.children.push_back(
      timeNode("LastWriteTime", platform::FormatRfc3339Local(times->last_write)));
  info.node.children.push_back(timeNode("ChangeTime", platform::FormatRfc3339Local(times->change)));
  return info;
}

Status AddPath(const std::string& path, Store& store) {
  const Path inputName = makePath({{"orvane", "input_name"}});
  store.UpdateField(1, &inputName, true, Field::make("orvane", "input_name", "Input"));

  // Parents are matched in cleaned form: a path sent as "/data/photos/" or
  // "/data/./photos" names the same folder as "/data/photos", and its entries
  // must find it. Only the first record keeps the path exactly as sent.
  std::vector<std::pair<std::string, int32_t>> parents;
  parents.reserve(20);
  std::optional<Status> failure;
  std::optional<platform::PlatformError> walkError =
      platform::WalkTree(path, [&](const platform::WalkEntry& entry) {
        const bool first = parents.empty();
        Record record;
        record.typ = entry.is_directory ? v1::RECORD_TYPE_DIRECTORY : v1::RECORD_TYPE_FILE;
        record.path = first ? std::string(entry.path) : cleanPath(entry.path);
        record.size = entry.size;
        record.metadata.push_back(MetaNode{Field::make("orvane", "input_name", entry.name), {}});
        if (!entry.is_directory) {
          store.AddReport("sizes", sizeLabel(entry.size));
          store.AddReport("extension", extensionOf(entry.name));
        }
        if (std::optional<FileInfo> info = fileinfo(record.path, &entry.times)) {
          record.metadata.push_back(std::move(info->node));
          store.AddReport("modtime", platform::FormatYearMonthLocal(info->lastWrite));
        }
        if (first) {
          const int32_t id = store.PutChild(-1, std::move(record), v1::GRAPH_TYPE_INPUT);
          parents.emplace_back(cleanPath(entry.path), id);
          return true;
        }
        const std::string dir = dirPath(entry.path);
        while (!parents.empty() && parents.back().first != dir) parents.pop_back();
        if (parents.empty()) {
          failure = Status::Error("couldn't find a parent for " + std::string(entry.path));
          return false;
        }
        std::string clean = record.path;
        const int32_t id = store.PutChild(parents.back().second, std::move(record),
                                          v1::GRAPH_TYPE_INPUT);
        parents.emplace_back(std::move(clean), id);
        return true;
      });
  if (failure) return *failure;
  if (walkError) return Status::Error(walkError->message);
  return Status();
}

}  // namespace orvane
