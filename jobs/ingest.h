// Adding a file or folder from disk to the input graph.
#ifndef ORVANE_JOBS_INGEST_H_
#define ORVANE_JOBS_INGEST_H_

#include <cstdint>
#include <optional>
#include <string>

#include "store/metadata.h"
#include "platform/file_times.h"
#include "base/status.h"
#include "base/task_progress.h"
#include "store/store.h"

namespace orvane {

// Walks path depth-first (entries in byte order of their names, links not
// followed) and adds one record per file and folder under the input root, in
// the shape of the file system, feeding the "sizes", "extension" and "modtime"
// counts. Names the input root "Input" first. Stops at the first entry that
// cannot be examined or folder that cannot be read; what was added stays.
// With `threads` above 1 the folders are listed and examined on a second
// thread, ahead of the one that makes the records, which keeps the ids and
// order of one thread; with 1 the walk and the records share the calling
// thread.
// Takes the store lock per store operation only, so listings go on meanwhile.
// Counts the records found in `progress` (when given; no total while walking,
// the folder being walked as the current path), and a cancelled `progress`
// stops the walk at the next entry with "cancelled", keeping what was added.
Status AddPath(const std::string& path, Store& store, TaskProgress* progress = nullptr,
               unsigned threads = 2);

struct FileInfo {
  MetaNode node;  // the file_information_basic node
  int64_t lastWrite = 0;
};

// The file_information_basic node of an entry from its times, read from disk
// when the walk did not bring them; none (after a log line) when they cannot be
// read.
std::optional<FileInfo> fileinfo(const std::string& path, const platform::FileTimes* times);

}  // namespace orvane

#endif  // ORVANE_JOBS_INGEST_H_
