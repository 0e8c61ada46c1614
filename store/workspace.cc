#include "store/workspace.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "store/record_codec.h"
#include "base/mutex.h"
#include "base/ordered_pool.h"
#include "base/report_names.h"
#include "base/thread_annotations.h"
#include "base/version.h"
#include "platform/file_lock.h"
#include "platform/local_time.h"
#include "platform/log_line.h"

namespace orvane {
namespace {

constexpr char kSchema[] = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value ANY) WITHOUT ROWID;
CREATE TABLE symbols(number INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE TABLE shared_lists(number INTEGER PRIMARY KEY, nodes BLOB NOT NULL);
CREATE TABLE records(
  id INTEGER PRIMARY KEY,
  type INTEGER NOT NULL,
  size INTEGER NOT NULL,
  path TEXT NOT NULL,
  metadata BLOB NOT NULL,
  input_parent INTEGER NOT NULL DEFAULT -1,
  input_children BLOB,
  input_unsorted INTEGER NOT NULL DEFAULT 0,
  output_parent INTEGER NOT NULL DEFAULT -1,
  output_children BLOB,
  output_unsorted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE reports(
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY(key, value)) WITHOUT ROWID;
CREATE TABLE virtual_contents(id INTEGER PRIMARY KEY, contents BLOB NOT NULL);
)sql";

// The graph column: the id of the graph's root.
int GraphColumn(v1::GraphType graph) {
  return graph == v1::GRAPH_TYPE_OUTPUT ? kOutputRootId : kInputRootId;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// One prepared statement, reset for each use.
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  Stmt(Stmt&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Stmt& operator=(Stmt&& other) noexcept {
    std::swap(stmt_, other.stmt_);
    return *this;
  }
  ~Stmt() { sqlite3_finalize(stmt_); }

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  Stmt& Int(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // Texts and blobs are bound in place: they must outlive the next Run.
  Stmt& Text(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                      SQLITE_STATIC);
    return *this;
  }
  Stmt& Blob(int i, std::string_view v) {
    // A zero-length blob must still be a blob, not NULL.
    sqlite3_bind_blob(stmt_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                      SQLITE_STATIC);
    return *this;
  }
  // Runs a statement that answers no rows; SQLITE_DONE on success. Every
  // parameter is bound anew before each run, so none is cleared.
  int Run() {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    return rc;
  }
  bool Row() {
    last_ = sqlite3_step(stmt_);
    return last_ == SQLITE_ROW;
  }
  // After the rows ran out: whether they ended in a failure rather than at
  // the end (a damaged page, say), and the failure.
  bool Failed() const { return last_ != SQLITE_DONE; }
  Status Failure() const {
    return Status::Error(sqlite3_errstr(last_) + std::string(": ") +
                         sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  }
  int64_t ColInt(int i) const { return sqlite3_column_int64(stmt_, i); }
  std::string_view ColBytes(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    const int n = sqlite3_column_bytes(stmt_, i);
    return p == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(p), n);
  }
  int ColType(int i) const { return sqlite3_column_type(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int last_ = SQLITE_DONE;
};

// Reads the 100-byte header SQLite puts at the start of every database, so
// that a file that is not a workspace is refused before SQLite opens it (and
// before anything could be written to it).
struct FileHeader {
  bool empty = false;
  std::string problem;  // empty: looks like a workspace of a format we read
  int format = 0;
};

uint32_t BigEndian(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

FileHeader ReadHeader(const std::string& path) {
  FileHeader h;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    h.problem = "cannot be read";
    return h;
  }
  unsigned char bytes[100] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  const std::streamsize got = in.gcount();
  in.clear();
  in.seekg(0, std::ios::end);
  const auto size = static_cast<uint64_t>(in.tellg());
  if (got == 0) {
    h.empty = true;
    return h;
  }
  if (got < 100 || std::memcmp(bytes, "SQLite format 3", 16) != 0) {
    h.problem = "not an Orvane workspace (not an SQLite database)";
    return h;
  }
  if (static_cast<int32_t>(BigEndian(bytes + 68, 4)) != kWorkspaceApplicationId) {
    h.problem = "not an Orvane workspace (an SQLite database of another program)";
    return h;
  }
  h.format = static_cast<int>(BigEndian(bytes + 60, 4));
  if (h.format > kWorkspaceFormat) {
    h.problem = "written by a newer Orvane (workspace format " + std::to_string(h.format) +
                "; this Orvane reads format " + std::to_string(kWorkspaceFormat) + " and older)";
    return h;
  }
  if (h.format < 1) {
    h.problem = "damaged: no workspace format version";
    return h;
  }
  uint32_t page_size = BigEndian(bytes + 16, 2);
  if (page_size == 1) page_size = 65536;
  const uint32_t pages = BigEndian(bytes + 28, 4);
  // The page count is valid when the two change counters agree. A log
  // beside the file may hold pages a checkpoint was still copying, so then
  // SQLite's own reading judges the size.
  std::ifstream log(path + "-wal", std::ios::binary | std::ios::ate);
  const bool log_pending = log && log.tellg() > 0;
  if (!log_pending && BigEndian(bytes + 92, 4) == BigEndian(bytes + 24, 4) &&
      static_cast<uint64_t>(page_size) * pages > size) {
    h.problem = "damaged: truncated (" + std::to_string(size) + " bytes of " +
                std::to_string(static_cast<uint64_t>(page_size) * pages) + ")";
  }
  return h;
}

// SQLite's message, with the system's own reason where a system call failed
// ("database or disk is full (No space left on device)").
std::string SqliteError(sqlite3* db) {
  if (db == nullptr) return "out of memory";
  std::string message = sqlite3_errmsg(db);
  const int code = sqlite3_errcode(db) & 0xff;
  const bool system = code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN;
  int error = sqlite3_system_errno(db);
  // SQLite's Unix layer reports a write that met ENOSPC as SQLITE_FULL and
  // keeps no errno for it.
  if (code == SQLITE_FULL && error == 0) error = ENOSPC;
  if (system && error != 0) message += " (" + std::string(std::strerror(error)) + ")";
  return message;
}

Status Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = SqliteError(db);
    sqlite3_free(error);
    return Status::Error(message);
  }
  return Status();
}

struct Connection {
  sqlite3* db = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { sqlite3_close_v2(db); }
};

Status OpenConnection(const std::string& path, int flags, Connection& c) {
  if (sqlite3_open_v2(path.c_str(), &c.db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    return Status::Error(SqliteError(c.db));
  }
  sqlite3_extended_result_codes(c.db, 1);
  return Status();
}

std::optional<std::string> MetaText(sqlite3* db, const char* key) {
  Stmt q(db, "SELECT value FROM meta WHERE key = ?1");
  if (!q.ok()) return std::nullopt;
  q.Text(1, key);
  if (!q.Row()) return std::nullopt;
  return std::string(q.ColBytes(0));
}

// The symbols and shared lists as a reader of the file finds them.
class LoadedTables : public MetadataDecoding {
 public:
  Status Load(sqlite3* db) {
    Stmt symbols(db, "SELECT number, text FROM symbols ORDER BY number");
    if (!symbols.ok()) return Status::Error(SqliteError(db));
    while (symbols.Row()) {
      const int64_t n = symbols.ColInt(0);
      if (n != static_cast<int64_t>(symbols_.size())) return Status::Error("symbol numbers have gaps");
      symbols_.push_back(intern(symbols.ColBytes(1)));
    }
    if (symbols.Failed()) return symbols.Failure();
    // Kept lists hold no references, so their order does not matter.
    Stmt lists(db, "SELECT number, nodes FROM shared_lists");
    if (!lists.ok()) return Status::Error(SqliteError(db));
    while (lists.Row()) {
      Result<MetaList> nodes = DecodeMetadata(lists.ColBytes(1), *this);
      if (!nodes.ok()) {
        return Status::Error("shared list " + std::to_string(lists.ColInt(0)) + ": " +
                             nodes.message());
      }
      shared_.emplace(static_cast<uint64_t>(lists.ColInt(0)),
                      SharedMetaList(std::move(nodes).value()));
    }
    if (lists.Failed()) return lists.Failure();
    return Status();
  }

  Symbol SymbolFor(uint64_t number) override {
    return number < symbols_.size() ? symbols_[number] : nullptr;
  }
  const SharedMetaList* SharedList(uint64_t number) override {
    auto it = shared_.find(number);
    return it == shared_.end() ? nullptr : &it->second;
  }

  std::vector<Symbol> symbols_;
  std::unordered_map<uint64_t, SharedMetaList> shared_;
};

// The records of ids [first, first + rows), read through a connection of
// their own and decoded, with their places in the graphs.
struct DecodedRange {
  Status status;
  std::vector<Record> records;
  std::vector<tree::Node> nodes[2];  // input, output
};

DecodedRange DecodeRange(const std::string& path, int64_t first, int64_t rows,
                         LoadedTables& tables) {
  DecodedRange out;
  Connection c;
  if (Status s = OpenConnection(path, SQLITE_OPEN_READONLY, c); !s.ok()) {
    out.status = s;
    return out;
  }
  Stmt records(c.db,
               "SELECT id, type, size, path, metadata, input_parent, input_children, "
               "input_unsorted, output_parent, output_children, output_unsorted "
               "FROM records WHERE id >= ?1 AND id < ?2 ORDER BY id");
  if (!records.ok()) {
    out.status = Status::Error(SqliteError(c.db));
    return out;
  }
  records.Int(1, first).Int(2, first + rows);
  out.records.reserve(static_cast<size_t>(rows));
  int64_t id = first;
  while (records.Row()) {
    if (records.ColInt(0) != id) {
      out.status = Status::Error("record " + std::to_string(id) + " is missing");
      return out;
    }
    Result<MetaList> metadata = DecodeMetadata(records.ColBytes(4), tables);
    if (!metadata.ok()) {
      out.status = Status::Error("record " + std::to_string(id) + ": " + metadata.message());
      return out;
    }
    Record& r = out.records.emplace_back();
    r.typ = static_cast<int32_t>(records.ColInt(1));
    r.size = records.ColInt(2);
    r.path = std::string(records.ColBytes(3));
    r.metadata = std::move(metadata).value();
    for (int g = 0; g < 2; ++g) {
      tree::Node n;
      n.id = static_cast<int32_t>(id);
      n.parent = static_cast<int32_t>(records.ColInt(5 + 3 * g));
      n.unsorted = records.ColInt(7 + 3 * g) != 0;
      Result<std::vector<int32_t>> children = DecodeIds(records.ColBytes(6 + 3 * g));
      if (!children.ok()) {
        out.status = Status::Error("record " + std::to_string(id) + ": " + children.message());
        return out;
      }
      n.children = std::move(children).value();
      if (n.parent != tree::kNoParent || !n.children.empty() || n.unsorted) {
        out.nodes[g].push_back(std::move(n));
      }
    }
    ++id;
  }
  if (records.Failed()) {
    out.status = records.Failure();
  } else if (id != first + rows) {
    out.status = Status::Error("record " + std::to_string(id) + " is missing");
  }
  return out;
}

// Reads every table of an open workspace into store. Everything is checked
// before the store sees it, so a damaged file is refused with its reason.
// The records are read and decoded in ranges of ids on every core, each
// through a connection of its own, and put into the store in id order: a
// million records reopen in seconds.
Status LoadInto(sqlite3* db, MemStore& store, LoadedTables& tables) {
  if (Status s = tables.Load(db); !s.ok()) return s;
  const std::optional<std::string> next = MetaText(db, "next_id");
  int64_t count = 0;
  const auto parsed = next ? std::from_chars(next->data(), next->data() + next->size(), count)
                           : std::from_chars_result{nullptr, std::errc::invalid_argument};
  if (!next || parsed.ec != std::errc() || parsed.ptr != next->data() + next->size() ||
      count < kFirstAddedId || count > INT32_MAX) {
    return Status::Error("no usable next id");
  }
  {
    Stmt beyond(db, "SELECT count(*) FROM records WHERE id < 0 OR id >= ?1");
    if (!beyond.ok()) return Status::Error(SqliteError(db));
    beyond.Int(1, count);
    if (!beyond.Row()) return beyond.Failure();
    if (beyond.ColInt(0) != 0) return Status::Error("records beyond the next id");
  }
  const char* file = sqlite3_db_filename(db, "main");
  const std::string path = file != nullptr ? file : "";
  constexpr int64_t kRange = 16384;
  const auto ranges = static_cast<size_t>((count + kRange - 1) / kRange);
  std::vector<tree::Node> nodes[2];  // input, output
  Status failure;
  ForEachOrdered<DecodedRange>(
      ranges, std::max(1u, std::thread::hardware_concurrency()),
      [&](size_t i) {
        const int64_t first = static_cast<int64_t>(i) * kRange;
        return DecodeRange(path, first, std::min(kRange, count - first), tables);
      },
      [&](size_t i, DecodedRange& range) {
        if (!range.status.ok()) {
          failure = range.status;
          return false;
        }
        int64_t id = static_cast<int64_t>(i) * kRange;
        for (Record& r : range.records) {
          if (Status s = store.LoadRecord(static_cast<int32_t>(id++), std::move(r)); !s.ok()) {
            failure = s;
            return false;
          }
        }
        for (int g = 0; g < 2; ++g) {
          nodes[g].insert(nodes[g].end(), std::make_move_iterator(range.nodes[g].begin()),
                          std::make_move_iterator(range.nodes[g].end()));
        }
        return true;
      });
  if (!failure.ok()) return failure;
  // Each record may stand in one children list per graph, and the lists may
  // not close a cycle: a walk from any record must end.
  for (int g = 0; g < 2; ++g) {
    const v1::GraphType graph = g == 0 ? v1::GRAPH_TYPE_INPUT : v1::GRAPH_TYPE_OUTPUT;
    std::vector<int32_t> owner(static_cast<size_t>(count), -1);
    auto inRange = [count](int64_t id) { return id >= 0 && id < count; };
    for (const tree::Node& n : nodes[g]) {
      const std::string where = "graph " + std::to_string(GraphColumn(graph)) + ", record " +
                                std::to_string(n.id) + ": ";
      if (n.parent != tree::kNoParent && !inRange(n.parent)) {
        return Status::Error(where + "an id outside the records");
      }
      for (int32_t c : n.children) {
        if (!inRange(c) || owner[c] != -1 || c == GraphColumn(graph)) {
          return Status::Error(where + "a child listed twice or outside the records");
        }
        owner[c] = n.id;
      }
    }
    // In-degree at most one: a cycle is a climb through owners that comes back.
    std::vector<uint8_t> state(owner.size(), 0);  // 0 new, 1 on the climb, 2 done
    for (size_t start = 0; start < owner.size(); ++start) {
      std::vector<int32_t> climb;
      int32_t at = static_cast<int32_t>(start);
      while (at != -1 && state[at] == 0) {
        state[at] = 1;
        climb.push_back(at);
        at = owner[at];
      }
      if (at != -1 && state[at] == 1) {
        return Status::Error("graph " + std::to_string(GraphColumn(graph)) +
                             ": the children lists close a cycle at record " + std::to_string(at));
      }
      for (int32_t c : climb) state[c] = 2;
    }
    for (tree::Node& n : nodes[g]) store.LoadNode(graph, std::move(n));
  }
  Stmt reports(db, "SELECT key, value, count FROM reports");
  if (!reports.ok()) return Status::Error(SqliteError(db));
  while (reports.Row()) {
    store.LoadReport(reports.ColBytes(0), reports.ColBytes(1),
                     static_cast<int32_t>(reports.ColInt(2)));
  }
  if (reports.Failed()) return reports.Failure();
  Stmt contents(db, "SELECT id, contents FROM virtual_contents");
  if (!contents.ok()) return Status::Error(SqliteError(db));
  while (contents.Row()) {
    Result<VirtualContents> c = DecodeContents(contents.ColBytes(1));
    if (!c.ok()) {
      return Status::Error("virtual file " + std::to_string(contents.ColInt(0)) + ": " +
                           c.message());
    }
    store.LoadContents(static_cast<int32_t>(contents.ColInt(0)), std::move(c).value());
  }
  if (contents.Failed()) return contents.Failure();
  return Status();
}

// Ingest counts each record it adds once in each of these reports; a total
// above the records there are is a count written without its record. (Values
// are not compared one by one: a client may replace a record's size or path
// since, and the counts stay as ingest saw them.)
std::vector<std::string> RecountProblems(MemStore& store) {
  const ReportCounts counts = store.reports();
  const int64_t records = store.size() - kFirstAddedId;
  std::vector<std::string> problems;
  for (std::string_view key : {report::kSizesKey, report::kExtensionKey, report::kModifiedKey}) {
    auto byKey = counts.find(key);
    if (byKey == counts.end()) continue;
    int64_t total = 0;
    for (const auto& [value, count] : byKey->second) total += count;
    if (total > records) {
      problems.push_back("report \"" + std::string(key) + "\" counts " + std::to_string(total) +
                         " records where the workspace holds " + std::to_string(records));
    }
  }
  return problems;
}

}  // namespace

class Workspace::Impl : public MetadataEncoding {
 public:
  Impl(std::string path, MemStore& store, platform::FileLock lock)
      : path_(std::move(path)), store_(store), lock_(std::move(lock)) {}

  ~Impl() override {
    {
      std::lock_guard<std::mutex> l(writer_mu_);
      stop_ = true;
    }
    writer_wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (Status s = Flush(); !s.ok()) {
      platform::LogLine("workspace " + Quoted(path_) + ": the last changes could not be written: " +
                        s.message());
    }
  }

  Status Open(bool fresh) {
    Connection& c = conn_;
    if (Status s = OpenConnection(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, c); !s.ok()) {
      return s;
    }
    // Until the load succeeds, closing must not fold a pending log into the
    // file: a refused workspace stays as it was.
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(c.db, 5000);
    // A workspace whose creation was cut short before its first records
    // were written holds the tables alone; it is taken as new.
    bool unwritten = false;
    if (!fresh) {
      const std::optional<std::string> next = MetaText(c.db, "next_id");
      Stmt any(c.db, "SELECT count(*) FROM records");
      unwritten = next == "0" && any.ok() && any.Row() && any.ColInt(0) == 0;
    }
    if (fresh) {
      if (Status s = Create(); !s.ok()) return s;
    } else {
      if (Status s = Exec(c.db, "PRAGMA query_only = 1"); !s.ok()) return s;
      LoadedTables tables;
      if (Status s = Exec(c.db, "BEGIN"); !s.ok()) return s;
      Status loaded = unwritten ? tables.Load(c.db) : LoadInto(c.db, store_, tables);
      (void)Exec(c.db, "COMMIT");
      if (!loaded.ok()) return Status::Error("damaged: " + loaded.message());
      if (Status s = Exec(c.db, "PRAGMA query_only = 0"); !s.ok()) return s;
      for (size_t n = 0; n < tables.symbols_.size(); ++n) symbol_numbers_[tables.symbols_[n]] = n;
      for (auto& [number, list] : tables.shared_) {
        shared_numbers_.emplace(list.identity(), std::make_pair(list, number));
        next_shared_ = std::max(next_shared_, number + 1);
      }
    }
    if (Status s = Exec(c.db, "PRAGMA journal_mode = WAL"); !s.ok()) return s;
    if (Status s = Exec(c.db, "PRAGMA synchronous = NORMAL"); !s.ok()) return s;
    // A checkpoint inside a commit would sync the disk on the way of an
    // ingest's batch; the writer thread makes them beside the writes.
    if (Status s = Exec(c.db, "PRAGMA wal_autocheckpoint = 0"); !s.ok()) return s;
    // The log is reused from its start after each checkpoint; past this size
    // it is cut back, so a big ingest does not leave its whole size behind.
    if (Status s = Exec(c.db, "PRAGMA journal_size_limit = 67108864"); !s.ok()) return s;
    // A batch of an ingest carries tens of megabytes; pages that stay in the
    // cache are not spilled to the log and read back before the commit.
    if (Status s = Exec(c.db, "PRAGMA cache_size = -65536"); !s.ok()) return s;
    if (!Prepare()) return Status::Error(SqliteError(c.db));
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    store_.TrackChanges();
    if (fresh || unwritten) {
      // The fixed records go in with the file, so that it is whole from the start.
      MemStore::Changes fixed;
      fixed.records = {kSchemaId, kInputRootId, kOutputRootId};
      store_.MarkUnwritten(fixed);
    }
    if (Status s = Flush(); !s.ok()) return s;
    Stmt opened(c.db,
                "INSERT OR REPLACE INTO meta(key, value) VALUES ('last_opened', ?1), "
                "('orvane_version', ?2), ('holder_pid', ?3)");
    const std::string now = platform::NowRfc3339Local();
    opened.Text(1, now).Text(2, kOrvaneVersion).Int(3, platform::ProcessId());
    if (opened.Run() != SQLITE_DONE) return Status::Error(SqliteError(c.db));
    return Status();
  }

  Status Flush() {
    MutexLock l(&flush_mu_);
    return FlushLocked();
  }

  Status WriteState() {
    MutexLock l(&flush_mu_);
    return write_error_;
  }

  Status Checkpoint() {
    MutexLock l(&flush_mu_);
    if (Status s = FlushLocked(); !s.ok()) return s;
    if (sqlite3_wal_checkpoint_v2(conn_.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
        SQLITE_OK) {
      return Status::Error(SqliteError(conn_.db));
    }
    return Status();
  }

  void StartWriter(std::chrono::milliseconds interval) {
    writer_ = std::thread([this, interval] {
      // Checkpoints go through a connection of their own, so that the sync
      // they end with never holds up a write (nor an edit waiting on one).
      Connection checkpointer;
      // A connection learns that the file is in WAL mode when it first reads
      // it; until then a checkpoint does nothing.
      const bool can_checkpoint =
          OpenConnection(path_, SQLITE_OPEN_READWRITE, checkpointer).ok() &&
          Exec(checkpointer.db, "PRAGMA journal_mode = WAL").ok();
      auto last_checkpoint = std::chrono::steady_clock::now();
      uint64_t checkpointed = 0;
      for (;;) {
        {
          std::unique_lock<std::mutex> l(writer_mu_);
          writer_wake_.wait_for(l, interval, [this] { return stop_; });
          if (stop_) return;
        }
        uint64_t commits;
        {
          MutexLock f(&flush_mu_);
          Status s = FlushLocked();
          if (!s.ok() && !logged_failure_) {
            platform::LogLine("workspace " + Quoted(path_) + ": cannot write: " + s.message());
            logged_failure_ = true;
          }
          commits = commits_;
        }
        const auto now = std::chrono::steady_clock::now();
        if (can_checkpoint && commits != checkpointed && now - last_checkpoint >= std::chrono::seconds(2)) {
          // With synchronous=NORMAL, a commit reaches the disk at a
          // checkpoint; making one every two seconds bounds what a power
          // cut can take.
          sqlite3_wal_checkpoint_v2(checkpointer.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                    nullptr);
          last_checkpoint = now;
          checkpointed = commits;
        }
      }
    });
  }

  Status SaveCopy(const std::string& destination) {
    MutexLock l(&flush_mu_);
    if (Status s = FlushLocked(); !s.ok()) return s;
    // A workspace a server holds (this one included) is never replaced.
    const bool existed = std::ifstream(destination).good();
    Result<std::optional<platform::FileLock>> held = platform::FileLock::Take(destination);
    if (!held.ok()) return Status::Error("save a copy to " + Quoted(destination) + ": " + held.message());
    if (!held.value()) {
      return Status::Error("save a copy to " + Quoted(destination) +
                           ": the file is a workspace in use");
    }
    if (!existed) std::remove(destination.c_str());
    const std::string part = destination + ".part";
    std::remove(part.c_str());
    Connection out;
    if (Status s = OpenConnection(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, out); !s.ok()) {
      return Status::Error("save a copy to " + Quoted(destination) + ": " + s.message());
    }
    sqlite3_backup* backup = sqlite3_backup_init(out.db, "main", conn_.db, "main");
    if (backup == nullptr) {
      return Status::Error("save a copy to " + Quoted(destination) + ": " + SqliteError(out.db));
    }
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
      const std::string why = sqlite3_errstr(rc);
      std::remove(part.c_str());
      return Status::Error("save a copy to " + Quoted(destination) + ": " + why);
    }
    (void)Exec(out.db, "DELETE FROM meta WHERE key = 'holder_pid'");
    sqlite3_close_v2(out.db);
    out.db = nullptr;
    if (std::rename(part.c_str(), destination.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      std::remove(part.c_str());
      return Status::Error("save a copy to " + Quoted(destination) + ": " + why);
    }
    return Status();
  }

  const std::string& path() const { return path_; }

  // MetadataEncoding, called under the store lock from FlushLocked.
  uint64_t SymbolNumber(Symbol symbol) override {
    // A record carries a dozen names, the same in every record: a small
    // cache by address answers nearly all of them without hashing.
    SymbolSlot& slot = symbol_cache_[(reinterpret_cast<uintptr_t>(symbol) >> 5) % kSymbolCache];
    if (slot.symbol == symbol) return slot.number;
    auto it = symbol_numbers_.find(symbol);
    uint64_t n;
    if (it != symbol_numbers_.end()) {
      n = it->second;
    } else {
      n = symbol_numbers_.size();
      symbol_numbers_.emplace(symbol, n);
      new_symbols_.push_back(symbol);
    }
    slot = SymbolSlot{symbol, n};
    return n;
  }

  std::optional<uint64_t> SharedListNumber(const SharedMetaList& list) override {
    auto it = shared_numbers_.find(list.identity());
    if (it != shared_numbers_.end()) return it->second.second;
    // Only a list that other records hold too is worth a row of its own.
    if (!list.shared()) return std::nullopt;
    const uint64_t n = next_shared_++;
    std::string nodes;
    EncodeMetaListInline(list, *this, nodes);
    shared_numbers_.emplace(list.identity(), std::make_pair(list, n));
    new_lists_.push_back({list.identity(), n, std::move(nodes)});
    return n;
  }

 private:
  struct NewList {
    const void* identity;
    uint64_t number;
    std::string nodes;
  };
  // Bytes of a batch, as a place in its arena.
  struct Span {
    size_t at = 0;
    size_t size = 0;
  };
  // A record's place in one graph.
  struct Place {
    int32_t parent = tree::kNoParent;
    bool unsorted = false;
    Span children;
  };
  // A place that changed while its record did not.
  struct NodeRow {
    int graph;  // 0 input, 1 output
    int32_t id;
    Place place;
  };
  struct RecordRow {
    int32_t id;
    int32_t typ;
    int64_t size;
    Span path;
    Span metadata;
    Place places[2];
  };
  // What one write carries, taken under the store lock. Every text and blob
  // is appended to one arena, so taking a hundred thousand records costs a
  // few allocations rather than several per record.
  struct Batch {
    std::string arena;
    std::vector<RecordRow> records;
    std::vector<std::pair<int32_t, Span>> metadata;
    std::vector<NodeRow> nodes;
    bool input_purged = false;
    bool output_purged = false;
    std::vector<std::tuple<std::string, std::string, int32_t>> reports;
    std::vector<std::pair<int32_t, Span>> contents;
    int32_t record_count = 0;

    Span Append(std::string_view bytes) {
      const Span span{arena.size(), bytes.size()};
      arena.append(bytes);
      return span;
    }
    template <typename Fn>
    Span AppendWith(const Fn& write) {
      const size_t at = arena.size();
      write(arena);
      return Span{at, arena.size() - at};
    }
    std::string_view View(Span span) const { return std::string_view(arena).substr(span.at, span.size); }
  };

  Status Create() {
    sqlite3* db = conn_.db;
    // The page size is set while the file is still empty. The tables and the
    // header's marks go straight into the file, before the log is turned
    // on, so that a workspace killed at its birth is still known as one.
    if (Status s = Exec(db, "PRAGMA page_size = 8192"); !s.ok()) return s;
    if (Status s = Exec(db, "BEGIN"); !s.ok()) return s;
    Status s = Exec(db, kSchema);
    if (s.ok()) {
      const std::string pragmas = "PRAGMA application_id = " +
                                  std::to_string(kWorkspaceApplicationId) +
                                  "; PRAGMA user_version = " + std::to_string(kWorkspaceFormat) + ";";
      s = Exec(db, pragmas.c_str());
    }
    if (s.ok()) {
      Stmt meta(db,
                "INSERT INTO meta(key, value) VALUES ('format', ?1), ('created', ?2), "
                "('next_id', '0')");
      const std::string now = platform::NowRfc3339Local();
      meta.Int(1, kWorkspaceFormat).Text(2, now);
      if (meta.Run() != SQLITE_DONE) s = Status::Error(SqliteError(db));
    }
    if (s.ok()) s = Exec(db, "COMMIT");
    if (!s.ok()) (void)Exec(db, "ROLLBACK");
    if (s.ok()) s = Exec(db, "PRAGMA journal_mode = WAL");
    return s;
  }

  bool Prepare() {
    sqlite3* db = conn_.db;
    put_record_ = Stmt(db, "INSERT OR REPLACE INTO records VALUES "
                           "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    put_metadata_ = Stmt(db, "UPDATE records SET metadata = ?2 WHERE id = ?1");
    put_place_[0] = Stmt(db, "UPDATE records SET input_parent = ?2, input_children = ?3, "
                             "input_unsorted = ?4 WHERE id = ?1");
    put_place_[1] = Stmt(db, "UPDATE records SET output_parent = ?2, output_children = ?3, "
                             "output_unsorted = ?4 WHERE id = ?1");
    purge_[0] = Stmt(db, "UPDATE records SET input_parent = -1, input_children = NULL, "
                         "input_unsorted = 0 WHERE input_parent <> -1 OR input_children IS NOT "
                         "NULL OR input_unsorted <> 0");
    purge_[1] = Stmt(db, "UPDATE records SET output_parent = -1, output_children = NULL, "
                         "output_unsorted = 0 WHERE output_parent <> -1 OR output_children IS NOT "
                         "NULL OR output_unsorted <> 0");
    put_report_ = Stmt(db, "INSERT OR REPLACE INTO reports(key, value, count) VALUES (?1, ?2, ?3)");
    delete_report_ = Stmt(db, "DELETE FROM reports WHERE key = ?1 AND value = ?2");
    put_contents_ = Stmt(db, "INSERT OR REPLACE INTO virtual_contents(id, contents) VALUES (?1, ?2)");
    put_symbol_ = Stmt(db, "INSERT INTO symbols(number, text) VALUES (?1, ?2)");
    put_list_ = Stmt(db, "INSERT INTO shared_lists(number, nodes) VALUES (?1, ?2)");
    put_next_ = Stmt(db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('next_id', ?1)");
    return put_record_.ok() && put_metadata_.ok() && put_place_[0].ok() && put_place_[1].ok() && purge_[0].ok() && purge_[1].ok() &&
           put_report_.ok() && delete_report_.ok() && put_contents_.ok() && put_symbol_.ok() && put_list_.ok() &&
           put_next_.ok();
  }

  Status FlushLocked() REQUIRES(flush_mu_) {
    MemStore::Changes taken;
    Batch batch;
    store_.TakeChanges([&](MemStore::Changes& changes, const MemStore::ChangeView& view) {
      if (changes.empty()) return;
      batch.records.reserve(changes.records.size());
      batch.metadata.reserve(changes.metadata.size());
      batch.arena.reserve((changes.records.size() + changes.metadata.size()) * 256);
      const tree* graphs[2] = {&view.input, &view.output};
      auto place = [&batch](const tree::Node& n) {
        return Place{n.parent, n.unsorted,
                     batch.AppendWith([&](std::string& out) { AppendIds(n.children, out); })};
      };
      for (int32_t id : changes.records) {
        const Record& r = view.records[id];
        RecordRow row{id, r.typ, r.size, batch.Append(r.path), {}, {}};
        row.metadata =
            batch.AppendWith([&](std::string& out) { EncodeMetadata(r.metadata, *this, out); });
        for (int g = 0; g < 2; ++g) row.places[g] = place(graphs[g]->node(id));
        batch.records.push_back(row);
      }
      for (int32_t id : changes.metadata) {
        const Record& r = view.records[id];
        batch.metadata.emplace_back(
            id, batch.AppendWith([&](std::string& out) { EncodeMetadata(r.metadata, *this, out); }));
      }
      // A place of a record written whole above is in its row already.
      const std::vector<tree::Node>* changed_places[2] = {&changes.input_nodes, &changes.output_nodes};
      for (int g = 0; g < 2; ++g) {
        for (const tree::Node& n : *changed_places[g]) {
          if (std::binary_search(changes.records.begin(), changes.records.end(), n.id)) continue;
          batch.nodes.push_back(NodeRow{g, n.id, place(n)});
        }
      }
      batch.input_purged = changes.input_purged;
      batch.output_purged = changes.output_purged;
      // A count the store no longer holds was taken back to zero: its row goes.
      for (const auto& [key, value] : changes.reports) {
        int32_t count = 0;
        if (auto byKey = view.reports.find(key); byKey != view.reports.end()) {
          if (auto it = byKey->second.find(value); it != byKey->second.end()) count = it->second;
        }
        batch.reports.emplace_back(key, value, count);
      }
      for (int32_t id : changes.contents) {
        auto it = view.contents.find(id);
        if (it != view.contents.end()) batch.contents.emplace_back(id, batch.Append(EncodeContents(it->second)));
      }
      batch.record_count = changes.record_count;
      taken = std::move(changes);
    });
    if (taken.empty()) return write_error_;
    Status s = Write(batch);
    if (!s.ok()) {
      // Nothing of the batch is in the file: its symbols and lists must be
      // written again by the next batch that uses them.
      for (Symbol symbol : new_symbols_) symbol_numbers_.erase(symbol);
      if (!new_symbols_.empty()) symbol_cache_ = {};
      for (const NewList& list : new_lists_) shared_numbers_.erase(list.identity);
      if (!new_lists_.empty()) next_shared_ = new_lists_.front().number;
      store_.MarkUnwritten(taken);
      write_error_ = s;
    } else {
      write_error_ = Status();
      logged_failure_ = false;
      ++commits_;
    }
    new_symbols_.clear();
    new_lists_.clear();
    return s;
  }

  Status Write(const Batch& batch) REQUIRES(flush_mu_) {
    sqlite3* db = conn_.db;
    if (Status s = Exec(db, "BEGIN IMMEDIATE"); !s.ok()) return s;
    auto failed = [db]() {
      Status s = Status::Error(SqliteError(db));
      (void)Exec(db, "ROLLBACK");
      return s;
    };
    for (Symbol symbol : new_symbols_) {
      put_symbol_.Int(1, static_cast<int64_t>(symbol_numbers_[symbol])).Text(2, *symbol);
      if (put_symbol_.Run() != SQLITE_DONE) return failed();
    }
    for (const NewList& list : new_lists_) {
      put_list_.Int(1, static_cast<int64_t>(list.number)).Blob(2, list.nodes);
      if (put_list_.Run() != SQLITE_DONE) return failed();
    }
    // A purge first: the places written after it are those of today.
    for (int g = 0; g < 2; ++g) {
      if ((g == 0 ? batch.input_purged : batch.output_purged) && purge_[g].Run() != SQLITE_DONE) {
        return failed();
      }
    }
    auto bindPlace = [&batch](Stmt& stmt, int first, const Place& p) {
      stmt.Int(first, p.parent);
      // No children is NULL, not an empty blob: most records have none.
      if (p.children.size == 0) {
        sqlite3_bind_null(stmt.get(), first + 1);
      } else {
        stmt.Blob(first + 1, batch.View(p.children));
      }
      stmt.Int(first + 2, p.unsorted ? 1 : 0);
    };
    for (const RecordRow& r : batch.records) {
      put_record_.Int(1, r.id).Int(2, r.typ).Int(3, r.size).Text(4, batch.View(r.path)).Blob(5, batch.View(r.metadata));
      bindPlace(put_record_, 6, r.places[0]);
      bindPlace(put_record_, 9, r.places[1]);
      if (put_record_.Run() != SQLITE_DONE) return failed();
    }
    for (const auto& [id, metadata] : batch.metadata) {
      put_metadata_.Int(1, id).Blob(2, batch.View(metadata));
      if (put_metadata_.Run() != SQLITE_DONE) return failed();
    }
    for (const NodeRow& n : batch.nodes) {
      put_place_[n.graph].Int(1, n.id);
      bindPlace(put_place_[n.graph], 2, n.place);
      if (put_place_[n.graph].Run() != SQLITE_DONE) return failed();
    }
    for (const auto& [key, value, count] : batch.reports) {
      Stmt& stmt = count > 0 ? put_report_ : delete_report_;
      stmt.Text(1, key).Text(2, value);
      if (count > 0) stmt.Int(3, count);
      if (stmt.Run() != SQLITE_DONE) return failed();
    }
    for (const auto& [id, blob] : batch.contents) {
      put_contents_.Int(1, id).Blob(2, batch.View(blob));
      if (put_contents_.Run() != SQLITE_DONE) return failed();
    }
    const std::string next = std::to_string(batch.record_count);
    put_next_.Text(1, next);
    if (put_next_.Run() != SQLITE_DONE) return failed();
    if (Status s = Exec(db, "COMMIT"); !s.ok()) {
      (void)Exec(db, "ROLLBACK");
      return s;
    }
    return Status();
  }

  const std::string path_;
  MemStore& store_;
  platform::FileLock lock_;
  Connection conn_;

  // Serializes writes, so that batches reach the file in the order they
  // were taken from the store.
  Mutex flush_mu_;
  Status write_error_ GUARDED_BY(flush_mu_);
  bool logged_failure_ GUARDED_BY(flush_mu_) = false;
  uint64_t commits_ GUARDED_BY(flush_mu_) = 0;
  Stmt put_record_, put_metadata_, put_place_[2], purge_[2], put_report_, delete_report_, put_contents_, put_symbol_,
      put_list_, put_next_;
  std::unordered_map<Symbol, uint64_t> symbol_numbers_;
  struct SymbolSlot {
    Symbol symbol = nullptr;
    uint64_t number = 0;
  };
  static constexpr size_t kSymbolCache = 64;
  std::array<SymbolSlot, kSymbolCache> symbol_cache_{};
  std::vector<Symbol> new_symbols_;
  // Shared lists kept in the file, by identity; each entry holds the list so
  // that its identity is never given to another.
  std::unordered_map<const void*, std::pair<SharedMetaList, uint64_t>> shared_numbers_;
  std::vector<NewList> new_lists_;
  uint64_t next_shared_ = 0;

  // Only wakes the writer to stop; std::mutex, since a condition variable
  // waits on it.
  std::mutex writer_mu_;
  std::condition_variable writer_wake_;
  bool stop_ = false;
  std::thread writer_;
};

Result<std::unique_ptr<Workspace>> Workspace::Open(const std::string& path, MemStore& store) {
  auto refused = [&path](const std::string& why) {
    return Status::Error("workspace " + Quoted(path) + ": " + why);
  };
  Result<std::optional<platform::FileLock>> lock = platform::FileLock::Take(path);
  if (!lock.ok()) return refused(lock.message());
  if (!lock.value()) {
    std::string holder = "another process";
    Connection c;
    if (OpenConnection(path, SQLITE_OPEN_READONLY, c).ok()) {
      sqlite3_busy_timeout(c.db, 1000);
      if (std::optional<std::string> pid = MetaText(c.db, "holder_pid")) holder = "process " + *pid;
    }
    return refused("in use by " + holder);
  }
  const FileHeader header = ReadHeader(path);
  if (!header.problem.empty()) return refused(header.problem);
  auto impl = std::make_unique<Impl>(path, store, std::move(*lock.value()));
  if (Status s = impl->Open(header.empty); !s.ok()) return refused(s.message());
  return std::unique_ptr<Workspace>(new Workspace(std::move(impl)));
}

namespace {

// Opens a workspace for reading only, after the header checks; never writes.
Status OpenForReading(const std::string& path, Connection& c, FileHeader* header) {
  *header = ReadHeader(path);
  if (header->empty) return Status::Error("an empty file, not yet a workspace");
  if (!header->problem.empty()) return Status::Error(header->problem);
  return OpenConnection(path, SQLITE_OPEN_READONLY, c);
}

}  // namespace

Result<WorkspaceInfo> ReadWorkspaceInfo(const std::string& path) {
  Connection c;
  FileHeader header;
  if (Status s = OpenForReading(path, c, &header); !s.ok()) {
    return Status::Error("workspace " + Quoted(path) + ": " + s.message());
  }
  sqlite3_busy_timeout(c.db, 5000);
  WorkspaceInfo info;
  info.format = header.format;
  info.orvane_version = MetaText(c.db, "orvane_version").value_or("");
  info.created = MetaText(c.db, "created").value_or("");
  info.last_opened = MetaText(c.db, "last_opened").value_or("");
  Stmt q(c.db,
         "SELECT count(*), total(type = ?1), total(CASE WHEN type = ?1 AND size > 0 THEN size END) "
         "FROM records WHERE id >= ?2");
  if (!q.ok()) return Status::Error("workspace " + Quoted(path) + ": " + SqliteError(c.db));
  q.Int(1, v1::RECORD_TYPE_FILE).Int(2, kFirstAddedId);
  if (!q.Row()) return Status::Error("workspace " + Quoted(path) + ": " + q.Failure().message());
  info.records = q.ColInt(0);
  info.files = q.ColInt(1);
  const double bytes = sqlite3_column_double(q.get(), 2);
  info.bytes = bytes >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(bytes);
  return info;
}

WorkspaceCheck CheckWorkspace(const std::string& path) {
  WorkspaceCheck check;
  Connection c;
  FileHeader header;
  if (Status s = OpenForReading(path, c, &header); !s.ok()) {
    // A cut-short file is a damaged workspace; anything else is none at all.
    check.usable = s.message().rfind("damaged", 0) == 0;
    check.problems.push_back(s.message());
    return check;
  }
  sqlite3_busy_timeout(c.db, 5000);
  Stmt integrity(c.db, "PRAGMA integrity_check");
  if (!integrity.ok()) {
    check.problems.push_back(SqliteError(c.db));
    return check;
  }
  while (integrity.Row()) {
    const std::string line(integrity.ColBytes(0));
    if (line != "ok") check.problems.push_back(line);
  }
  if (integrity.Failed()) check.problems.push_back(integrity.Failure().message());
  if (!check.problems.empty()) return check;
  // Orvane's own: every table read back as the server would, ids dense and in
  // range, graphs acyclic.
  MemStore store;
  LoadedTables tables;
  if (Status s = LoadInto(c.db, store, tables); !s.ok()) {
    check.problems.push_back(s.message());
    return check;
  }
  for (const std::string& problem : RecountProblems(store)) check.problems.push_back(problem);
  return check;
}

Workspace::Workspace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workspace::~Workspace() = default;
Status Workspace::Flush() { return impl_->Flush(); }
Status Workspace::WriteState() { return impl_->WriteState(); }
Status Workspace::Checkpoint() { return impl_->Checkpoint(); }
void Workspace::StartWriter(std::chrono::milliseconds interval) { impl_->StartWriter(interval); }
Status Workspace::SaveCopy(const std::string& destination) { return impl_->SaveCopy(destination); }
const std::string& Workspace::path() const { return impl_->path(); }

}  // namespace orvane
