#include "jobs/ingest.h"

#include <array>
#include <climits>
#include <utility>
#include <vector>

#include "base/report_names.h"
#include "store/field_names.h"
#include "base/lexical_path.h"
#include "platform/directory_walk.h"
#include "platform/local_time.h"
#include "platform/log_line.h"
#include "store/query.h"

namespace orvane {
namespace {

// Files of one folder mostly share their times; formatting a time in local
// time costs more than the rest of an entry, so the last few are kept.
class TimeTexts {
 public:
  const std::string& rfc3339(int64_t seconds) {
    for (const auto& [s, text] : recent_) {
      if (s == seconds && !text.empty()) return text;
    }
    auto& slot = recent_[next_++ % recent_.size()];
    slot = {seconds, platform::FormatRfc3339Local(seconds)};
    return slot.second;
  }

 private:
  std::array<std::pair<int64_t, std::string>, 4> recent_{};
  size_t next_ = 0;
};

MetaNode timeNode(Symbol name, std::string value) {
  return MetaNode{Field{names().windows, name, std::move(value)}, {}};
}

std::optional<FileInfo> makeInfo(const platform::FileTimes& times, TimeTexts& texts) {
  const FieldNames& n = names();
  FileInfo info;
  info.lastWrite = times.last_write;
  info.node.field = Field{n.windows, n.basic, {}};
  info.node.children.reserve(4);
  info.node.children.push_back(
      timeNode(n.creation, times.creation_known ? texts.rfc3339(times.creation) : ""));
  info.node.children.push_back(timeNode(n.access, texts.rfc3339(times.last_access)));
  info.node.children.push_back(timeNode(n.write, texts.rfc3339(times.last_write)));
  info.node.children.push_back(timeNode(n.change, texts.rfc3339(times.change)));
  return info;
}

std::optional<FileInfo> fileinfoWith(const std::string& path, const platform::FileTimes* times,
                                     TimeTexts& texts) {
  if (times != nullptr) return makeInfo(*times, texts);
  Result<platform::FileTimes> result = platform::ReadFileTimes(path);
  if (!result.ok()) {
    platform::LogLine(result.message());
    return std::nullopt;
  }
  return makeInfo(result.value(), texts);
}

}  // namespace

std::optional<FileInfo> fileinfo(const std::string& path, const platform::FileTimes* times) {
  TimeTexts texts;
  return fileinfoWith(path, times, texts);
}

Status AddPath(const std::string& path, Store& store, TaskProgress* progress, unsigned threads) {
  const Path inputName = makePath({{"orvane", "input_name"}});
  store.UpdateField(kInputRootId, &inputName, true, Field::make("orvane", "input_name", "Input"));

  // Parents are matched in cleaned form: a path sent as "/data/photos/" or
  // "/data/./photos" names the same folder as "/data/photos", and its entries
  // must find it. Only the first record keeps the path exactly as sent.
  std::vector<std::pair<std::string, int32_t>> parents;
  parents.reserve(20);
  Status failure;
  TimeTexts texts;
  std::string monthOf;
  int64_t monthSeconds = INT64_MIN;
  if (progress != nullptr) progress->Start("records", std::nullopt);
  const auto walk = threads > 1 ? platform::WalkTreeAhead : platform::WalkTree;
  Status walkError =
      walk(path, [&](const platform::WalkEntry& entry) {
        // Each entry is a safe point: the records added so far stay.
        if (progress != nullptr) {
          if (progress->cancelled()) {
            failure = Cancelled();
            return false;
          }
          progress->Add(1);
          // A path per entry would cost a lock per record; the folder being
          // walked says where the walk is.
          if (entry.is_directory) progress->SetCurrent(entry.path);
        }
        const bool first = parents.empty();
        Record record;
        record.typ = entry.is_directory ? v1::RECORD_TYPE_DIRECTORY : v1::RECORD_TYPE_FILE;
        record.path = first ? std::string(entry.path) : cleanPath(entry.path);
        record.size = entry.size;
        record.metadata.reserve(2);
        record.metadata.push_back(
            MetaNode{Field{names().orvane, names().inputName, std::string(entry.name)}, {}});
        // A record and the counts it feeds reach a workspace in one batch:
        // they are put under one hold of the store.
        std::pair<std::string_view, std::string_view> counts[3];
        size_t counted = 0;
        if (!entry.is_directory) {
          counts[counted++] = {report::kSizesKey, sizeLabel(entry.size)};
          counts[counted++] = {report::kExtensionKey, extensionOf(entry.name)};
        }
        if (std::optional<FileInfo> info = fileinfoWith(record.path, &entry.times, texts)) {
          record.metadata.push_back(std::move(info->node));
          if (info->lastWrite != monthSeconds) {
            monthSeconds = info->lastWrite;
            monthOf = platform::FormatYearMonthLocal(monthSeconds);
          }
          counts[counted++] = {report::kModifiedKey, monthOf};
        }
        const auto put = [&](int32_t parent, Record r) {
          const std::unique_lock<RecursiveMutex> hold = store.Lock();
          for (size_t i = 0; i < counted; ++i) store.AddReport(counts[i].first, counts[i].second);
          return store.PutChild(parent, std::move(r), v1::GRAPH_TYPE_INPUT);
        };
        if (first) {
          const int32_t id = put(-1, std::move(record));
          parents.emplace_back(cleanPath(entry.path), id);
          return true;
        }
        // The walk joins names onto a cleaned parent, so the directory part of
        // an entry is nearly always its path up to the last separator.
        const size_t slash = record.path.find_last_of('/');
        const std::string_view dir =
            slash == std::string::npos ? std::string_view(".")
            : slash == 0               ? std::string_view("/")
                                       : std::string_view(record.path).substr(0, slash);
        while (!parents.empty() && parents.back().first != dir) parents.pop_back();
        if (parents.empty()) {
          failure = Status::Error("couldn't find a parent for " + std::string(entry.path));
          return false;
        }
        std::string clean = record.path;
        const int32_t id = put(parents.back().second, std::move(record));
        parents.emplace_back(std::move(clean), id);
        return true;
      });
  if (!failure.ok()) return failure;
  return walkError;
}

}  // namespace orvane
