#include "output/commit.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/bag_info.h"
#include "output/bagit.h"
#include "output/transfer_layout.h"
#include "output/verified_copy.h"
#include "base/lexical_path.h"
#include "base/ordered_pool.h"
#include "platform/environment.h"
#include "platform/local_time.h"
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
  // kBagInfo and kTagManifest describe what was written before them, and are
  // built when their turn comes.
  enum class Kind { kFolder, kFile, kVirtualFile, kBagInfo, kTagManifest };
  Kind kind = Kind::kFolder;
  std::string relative;  // below the output location
  std::string source;    // kFile: the file to copy; kFolder: the folder it stands for, if any
  int32_t id = 0;        // the record
  SourceDigest digest;   // kFile: what the copy is verified against
  int64_t size = 0;      // kFile: the record's size, which batches copies
  // kBagInfo: its fields and the payload folder (below the location).
  std::vector<BagField> fields;
  int32_t payload_id = 0;
  std::string payload;
  // kTagManifest: its algorithm and the virtual files it lists.
  std::string algorithm;
  std::vector<int32_t> files;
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
    Step step;
    step.kind = Step::Kind::kFolder;
    step.relative = std::move(relative).value();
    step.id = id;
    if (folder) {
      folders_.push_back(step.relative);
      folder_of_[id] = step.relative;
      if (record.typ == v1::RECORD_TYPE_DIRECTORY) step.source = record.path;
      if (layout_ && layout_->payload == id) {
        // A bag's payload: the records go below its "objects" folder.
        steps_.push_back(std::move(step));
        LayoutFolder(folders_.back());
        return Status();
      }
    } else if (record.typ == v1::RECORD_TYPE_FILE) {
      if (record.path.find('\0') != std::string::npos) {
        return Status::Error("error creating source name " + printable(record.path) +
                             ", got the path holds a NUL byte");
      }
      step.kind = Step::Kind::kFile;
      step.source = record.path;
      step.digest = StoredDigest(record);
      step.size = record.size;
      if (record.size > 0 && __builtin_add_overflow(bytes_, record.size, &bytes_)) {
        bytes_ = INT64_MAX;
      }
    } else {
      relative_of_[id] = step.relative;
      std::optional<VirtualContents> stored = store_.Contents(id);
      if (BagInfoOf* info = stored ? std::get_if<BagInfoOf>(&*stored) : nullptr) {
        step.kind = Step::Kind::kBagInfo;
        step.fields = std::move(info->fields);
        step.payload_id = info->payload;
        late_.push_back(std::move(step));
        return Status();
      }
      if (TagManifestOf* tags = stored ? std::get_if<TagManifestOf>(&*stored) : nullptr) {
        step.kind = Step::Kind::kTagManifest;
        step.algorithm = std::move(tags->algorithm);
        step.files = std::move(tags->files);
        late_.push_back(std::move(step));
        return Status();
      }
      step.kind = Step::Kind::kVirtualFile;
      Result<std::string> contents = virtualFileContents(store_, id, layout_ ? &*layout_ : nullptr);
      if (!contents.ok()) return contents.status();
      bytes_of_[id] = std::move(contents).value();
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

  // Everything in walk order, then what describes what was written (a bag's
  // metadata before its tag manifests, which list it), then the declarations.
  std::vector<Step> TakeSteps() {
    if (layout_) {
      // The layout's own files, once what they describe is planned.
      const std::string& payload = layout_payload_folder_;
      Step folder;
      folder.relative = joinPath(payload, "metadata");
      steps_.push_back(std::move(folder));
      int32_t id = kLayoutFileIds;
      for (auto& [name, bytes] : layout_->files) {
        Step file;
        file.kind = Step::Kind::kVirtualFile;
        file.relative = joinPath(payload, name);
        file.id = --id;
        bytes_of_[file.id] = std::move(bytes);
        steps_.push_back(std::move(file));
      }
      layout_.reset();
    }
    std::stable_partition(late_.begin(), late_.end(),
                          [](const Step& step) { return step.kind == Step::Kind::kBagInfo; });
    for (Step& step : late_) {
      if (step.kind == Step::Kind::kBagInfo) step.payload = folder_of_[step.payload_id];
      steps_.push_back(std::move(step));
    }
    for (Step& step : last_) steps_.push_back(std::move(step));
    late_.clear();
    last_.clear();
    return std::move(steps_);
  }
  // The bytes of every virtual file to write, by id; the late ones are added
  // as they are built.
  std::unordered_map<int32_t, std::string>& bytes_of() { return bytes_of_; }
  const std::unordered_map<int32_t, std::string>& relative_of() const { return relative_of_; }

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
    Result<bool> wanted = WantsTransferLayout(record);
    if (!wanted.ok()) return wanted.status();
    if (!wanted.value()) return Status();
    Result<TransferLayout> layout = BuildTransferLayout(store_, BagPayload().value_or(kOutputRootId));
    if (!layout.ok()) return layout.status();
    layout_ = std::move(layout).value();
    if (layout_->payload == kOutputRootId) LayoutFolder("");
    return Status();
  }

  // The payload folder of the bag the output is arranged as; none when it
  // is no bag.
  std::optional<int32_t> BagPayload() {
    std::optional<int32_t> payload;
    (void)store_.Walk(kOutputRootId, v1::GRAPH_TYPE_OUTPUT, [&](const Record& record, int32_t id, int32_t depth) {
      if (depth != 1 || record.typ != v1::RECORD_TYPE_VIRTUAL_FILE) return Status();
      const std::optional<VirtualContents> stored = store_.Contents(id);
      if (const ManifestOf* manifest = stored ? std::get_if<ManifestOf>(&*stored) : nullptr) {
        payload = manifest->payload;
        return Status::Stop();
      }
      return Status();
    });
    return payload;
  }

  // The layout's folder for the records, in the payload folder `payload`
  // (below the location), which the records then go into.
  void LayoutFolder(const std::string& payload) {
    layout_payload_folder_ = payload;
    Step objects;
    objects.relative = joinPath(payload, layout_->objects);
    folders_.back() = objects.relative;
    steps_.push_back(std::move(objects));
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

  // Ids below this stand for the files a transfer layout adds, which no
  // record stands for.
  static constexpr int32_t kLayoutFileIds = -1000;

  Store& store_;
  std::string location_;
  // While the commit writes the transfer layout: its files, until they are
  // planned, and the payload folder (below the location) that holds it.
  std::optional<TransferLayout> layout_;
  std::string layout_payload_folder_;
  // folders_[d]: the folder (below the location) that records at depth d + 1
  // are written into.
  std::vector<std::string> folders_;
  std::unordered_map<std::string, int32_t> written_;
  std::unordered_map<int32_t, std::string> folder_of_;    // folder id -> relative
  std::unordered_map<int32_t, std::string> relative_of_;  // virtual file id -> relative
  std::unordered_map<int32_t, std::string> bytes_of_;
  std::vector<Step> steps_;
  std::vector<Step> late_;
  std::vector<Step> last_;
  int64_t bytes_ = 0;
};

// Runs the planned steps in order and keeps what the late ones describe.
class Writer {
 public:
  Writer(platform::OutputFolder& out, Planner& planner, TaskProgress* progress)
      : out_(out), planner_(planner), progress_(progress) {}

  int64_t verified() const { return verified_; }

  // Makes the folders and copies the files of `run` (those two kinds only),
  // a batch at a time, with up to `copies` files at once: a batch's folders
  // are made first, in order, then its files are copied under temporary
  // names; then, while the next batch is copied, they are put on the disk
  // with one flush, read back and renamed into place. A verified copy mostly
  // waits for the disk to take the file and give it back, so several in
  // flight keep it busy, and so does copying the next batch meanwhile. The
  // outcome is that of writing one at a time: the first failure in plan
  // order is the one reported, and everything before it is written; a file
  // after it that was already under way may be written too, never
  // half-written, and so may a folder of its batch or the next, empty.
  Status WriteRun(std::span<const Step> run, unsigned copies) {
    const size_t files_per_batch = BatchFiles();
    std::future<Status> publishing;  // the batch before, on a thread of its own
    const auto published = [&publishing] { return publishing.valid() ? publishing.get() : Status(); };
    for (size_t begin = 0; begin < run.size();) {
      if (Status go_on = CheckCancelled(progress_); !go_on.ok()) {
        const Status before = published();
        return before.ok() ? go_on : before;
      }
      std::vector<const Step*> files;
      int64_t bytes = 0;
      Status folder_failure;
      size_t end = begin;
      for (; end < run.size() && files.size() < files_per_batch && bytes < kBatchBytes; ++end) {
        const Step& step = run[end];
        if (step.kind == Step::Kind::kFolder) {
          folder_failure = out_.MakeFolder(step.relative, platform::ReadFolderSource(step.source));
          if (!folder_failure.ok()) break;
        } else {
          files.push_back(&step);
          bytes += std::max<int64_t>(0, step.size);
        }
      }
      auto batch = std::make_unique<Batch>(StageBatch(std::move(files), copies));
      if (Status before = published(); !before.ok()) return before;
      // A cancel ends the commit at once; what was staged goes with it.
      if (Status go_on = CheckCancelled(progress_); !go_on.ok()) return go_on;
      if (!batch->failure.ok() || !folder_failure.ok() || end == run.size()) {
        if (Status s = PublishBatch(*batch, copies); !s.ok()) return s;
        if (!batch->failure.ok()) return batch->failure;
        if (!folder_failure.ok()) return folder_failure;
      } else {
        publishing = std::async(std::launch::async, [this, copies, batch = std::move(batch)] {
          return PublishBatch(*batch, copies);
        });
      }
      begin = end;
    }
    return published();
  }

  Status Apply(const Step& step) {
    switch (step.kind) {
      case Step::Kind::kFolder:
      case Step::Kind::kFile:
        return WriteRun(std::span<const Step>(&step, 1), 1);
      case Step::Kind::kVirtualFile:
        return Write(step.relative, planner_.bytes_of()[step.id]);
      case Step::Kind::kBagInfo:
        return BagInfo(step);
      case Step::Kind::kTagManifest:
        return TagManifest(step);
    }
    return Status();
  }

 private:
  // Bytes a batch gathers before its flush: enough that the flush is not
  // paid per file, little enough that a batch's read back soon follows its
  // copy and the page cache holds it.
  static constexpr int64_t kBatchBytes = int64_t{128} << 20;

  // Files a batch holds open, two descriptors each until renamed: at most
  // 256. Two batches are open at once (one copied while the other is read
  // back), which then hold at most half the descriptors the process may open.
  static size_t BatchFiles() {
    return std::clamp<size_t>(platform::OpenFileLimit() / 8, 1, 256);
  }

  // What staging one copy came to, made on a copying thread.
  struct Staged {
    Status status;
    std::optional<platform::StagedFile> file;
  };

  // What one copy came to; made on a copying thread, kept on the commit's.
  struct Copied {
    Status status;
    int64_t bytes = 0;
  };

  // A batch's copies under their temporary names: those before the first
  // failure (in plan order), and that failure.
  struct Batch {
    std::vector<const Step*> files;
    std::vector<std::optional<VerifiedCopy>> checks;
    std::vector<platform::StagedFile> staged;  // files[i] is staged[i]
    Status failure;
  };

  Batch StageBatch(std::vector<const Step*> files, unsigned copies) {
    Batch batch;
    batch.files = std::move(files);
    batch.checks.resize(batch.files.size());
    batch.staged.reserve(batch.files.size());
    EarliestCurrent current(progress_);
    ForEachOrdered<Staged>(
        batch.files.size(), copies,
        [&](size_t i) -> Staged {
          if (Status go_on = CheckCancelled(progress_); !go_on.ok()) return {go_on, std::nullopt};
          const Step& step = *batch.files[i];
          current.Started(i, step.source);
          VerifiedCopy& check = batch.checks[i].emplace(step.digest);
          Result<platform::StagedFile> file = out_.StageCopy(step.source, step.relative, progress_, &check);
          current.Finished(i);
          if (!file.ok()) return {Described(step, check, file.status()), std::nullopt};
          return {Status(), std::move(file).value()};
        },
        [&](size_t, Staged& result) {
          if (!result.status.ok()) {
            batch.failure = result.status;
            return false;
          }
          batch.staged.push_back(std::move(*result.file));
          return true;
        });
    return batch;
  }

  // Flushes, reads back and names the staged files of `batch` in order, up
  // to the first that fails.
  Status PublishBatch(Batch& batch, unsigned copies) {
    out_.Flush(batch.staged, /*read_back=*/true);
    Status failure;
    ForEachOrdered<Copied>(
        batch.staged.size(), copies,
        [&](size_t i) -> Copied {
          VerifiedCopy& check = *batch.checks[i];
          if (Status done = out_.Publish(batch.staged[i], &check); !done.ok()) {
            return {Described(*batch.files[i], check, done)};
          }
          return {Status(), check.copied_bytes()};
        },
        [&](size_t i, Copied& copied) {
          if (!copied.status.ok()) {
            failure = copied.status;
            return false;
          }
          ++verified_;
          written_.emplace_back(batch.files[i]->relative, copied.bytes);
          return true;
        });
    return failure;
  }

  // A copy's failure as the commit reports it.
  Status Described(const Step& step, const VerifiedCopy& check, const Status& failure) const {
    if (progress_ != nullptr && progress_->cancelled()) return failure;
    const std::string destination = joinPath(out_.location(), step.relative);
    if (check.failed()) {
      return Status::Error("verification failed for " + destination + ": " + failure.message());
    }
    return Status::Error("error executing copy from " + step.source + " to " + destination + ", got " +
                         failure.message());
  }

  Status Write(const std::string& relative, const std::string& bytes) {
    written_.emplace_back(relative, static_cast<int64_t>(bytes.size()));
    return out_.WriteFile(relative, bytes);
  }

  // Payload-Oxum counts what this commit wrote below the payload folder.
  Status BagInfo(const Step& step) {
    int64_t octets = 0;
    int64_t count = 0;
    const std::string prefix = step.payload + "/";
    for (const auto& [relative, bytes] : written_) {
      if (!relative.starts_with(prefix)) continue;
      octets += bytes;
      ++count;
    }
    const std::string date = platform::NowRfc3339Local().substr(0, 10);
    std::string& text = planner_.bytes_of()[step.id];
    text = BagInfoText(step.fields, date, octets, count);
    return Write(step.relative, text);
  }

  Status TagManifest(const Step& step) {
    const size_t slash = step.relative.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : step.relative.substr(0, slash + 1);
    std::vector<std::pair<std::string, std::string>> files;
    for (int32_t id : step.files) {
      const auto relative = planner_.relative_of().find(id);
      if (relative == planner_.relative_of().end()) continue;  // no longer in the bag
      std::string name = relative->second.substr(relative->second.starts_with(folder) ? folder.size() : 0);
      files.emplace_back(std::move(name), planner_.bytes_of()[id]);
    }
    Result<std::string> text = TagManifestText(step.algorithm, files);
    if (!text.ok()) return text.status();
    planner_.bytes_of()[step.id] = std::move(text).value();
    return Write(step.relative, planner_.bytes_of()[step.id]);
  }

  platform::OutputFolder& out_;
  Planner& planner_;
  TaskProgress* progress_;
  // What was written so far: relative path and bytes.
  std::vector<std::pair<std::string, int64_t>> written_;
  int64_t verified_ = 0;
};

}  // namespace

Status Commit(Store& store, TaskProgress* progress, unsigned copies) {
  Planner planner(store);
  Status s = store.Walk(kOutputRootId, v1::GRAPH_TYPE_OUTPUT,
                        [&planner](const Record& record, int32_t id, int32_t depth) {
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
  Writer writer(out.value(), planner, progress);
  const std::vector<Step> steps = planner.TakeSteps();
  for (size_t i = 0; i < steps.size();) {
    if (Status go_on = CheckCancelled(progress); !go_on.ok()) return go_on;
    if (steps[i].kind == Step::Kind::kFile || steps[i].kind == Step::Kind::kFolder) {
      // The folders and files up to the next virtual file go together; each
      // folder is made before anything is copied into it.
      size_t end = i;
      while (end < steps.size() &&
             (steps[end].kind == Step::Kind::kFile || steps[end].kind == Step::Kind::kFolder)) {
        ++end;
      }
      s = writer.WriteRun(std::span<const Step>(steps).subspan(i, end - i), copies);
      if (!s.ok()) return s;
      i = end;
      continue;
    }
    const Step& step = steps[i++];
    if (progress != nullptr) progress->SetCurrent(step.source.empty() ? step.relative : step.source);
    s = writer.Apply(step);
    if (!s.ok()) return s;
  }
  if (Status finished = out.value().Finish(); !finished.ok()) return finished;
  if (progress != nullptr) progress->SetSummary(VerifiedSummary(writer.verified()));
  return Status();
}

}  // namespace orvane
