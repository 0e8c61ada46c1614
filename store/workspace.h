// A workspace: the store kept durable in one SQLite file, so that closing
// the application, a crash or a kill loses nothing that was answered.
//
// The store stays in memory and answers every read from there; the file is a
// write-through copy of it. Every operation of a MemStore notes what it
// changed (mem_store.h), and Flush writes those records, graph places,
// report counts and virtual contents, as they are at that moment, in one
// transaction. The server flushes after every edit it answers and, during
// ingest and jobs, from a writer thread every tenth of a second, so that a kill
// loses at most that last batch, and every state the file holds is one the
// store was in: a record whole or absent, a graph edit whole or not at all.
//
// The tables and the blob format are documented in the README ("The
// workspace file").
#ifndef ORVANE_STORE_WORKSPACE_H_
#define ORVANE_STORE_WORKSPACE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/mem_store.h"
#include "base/status.h"

namespace orvane {

// The workspace format this Orvane writes and reads; PRAGMA user_version.
inline constexpr int kWorkspaceFormat = 1;
// PRAGMA application_id of every workspace: "ORVN".
inline constexpr int32_t kWorkspaceApplicationId = 0x4F52564E;

class Workspace {
 public:
  // Opens the workspace at path into store, which must be new and must
  // outlive the workspace; creates the file when it is missing or empty.
  // Holds the file for as long as it lives: a second opener is refused,
  // naming the process that holds it. A file that is not a workspace, is
  // damaged, or was written by a newer Orvane is refused with the reason and
  // left as it was.
  static Result<std::unique_ptr<Workspace>> Open(const std::string& path, MemStore& store);

  // Stops the writer and writes what is still pending.
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Writes every change the store noted since the last write, as one
  // transaction. A write that fails leaves the changes noted, so the next
  // one carries them, and answers the system's reason. Thread-safe.
  Status Flush();

  // Writes what is pending and folds the log into the file, leaving it
  // empty: the file alone then holds the workspace. For a clean end.
  Status Checkpoint();

  // ok, or why the last write failed; until a write succeeds, the server
  // refuses further changes with this reason.
  Status WriteState();

  // Starts a thread that writes pending changes every interval, and makes
  // the database's own checkpoint (which syncs it to the disk) at most every
  // two seconds while anything was written.
  void StartWriter(std::chrono::milliseconds interval);

  // Writes a consistent copy of the workspace, as it is after a Flush, to
  // destination through SQLite's backup: a new file, or one that is no
  // workspace in use. The copy is written beside it and renamed into place.
  Status SaveCopy(const std::string& destination);

  const std::string& path() const;

  class Impl;

 private:
  explicit Workspace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What `orvane-workspace info` prints.
struct WorkspaceInfo {
  int format = 0;
  std::string orvane_version;
  std::string created;
  std::string last_opened;
  int64_t records = 0;
  int64_t files = 0;
  int64_t bytes = 0;
};

// Reads a workspace's summary without holding it or changing it.
Result<WorkspaceInfo> ReadWorkspaceInfo(const std::string& path);

// What `orvane-workspace check` finds: unusable when it cannot be read as a
// workspace at all; otherwise the problems of SQLite's integrity check and of
// Orvane's own (every id present, graphs acyclic, report counts equal to a
// recount), none for a good workspace.
struct WorkspaceCheck {
  bool usable = true;
  std::vector<std::string> problems;
};
WorkspaceCheck CheckWorkspace(const std::string& path);

}  // namespace orvane

#endif  // ORVANE_STORE_WORKSPACE_H_
