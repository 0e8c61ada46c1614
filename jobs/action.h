// The seam through which a job applies one kind of work to each record it
// selects: checksums, UUIDs and, plugged in by the server, format
// identification.
#ifndef ORVANE_JOBS_ACTION_H_
#define ORVANE_JOBS_ACTION_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/metadata.h"
#include "store/record.h"
#include "base/status.h"
#include "base/task_progress.h"

namespace orvane {

// The report values one record adds, as (report key, value) pairs in the
// order Do met them. The job counts them only for a record whose result it
// keeps, so a record that a failure before it discards counts nothing, how
// many threads ever ran.
class ReportValues {
 public:
  using Values = std::vector<std::pair<std::string_view, std::string>>;

  // A value of this record's own, kept here until counted.
  void emplace_back(std::string_view key, std::string value) {
    own_.emplace_back(key, std::move(value));
  }
  // Values that the action keeps in place, unchanged, for as long as its job
  // runs (those of a result it hands every record alike): seen, not copied.
  void addLasting(const Values& values) {
    if (lasting_ == nullptr) {
      lasting_ = &values;
    } else {
      own_.insert(own_.end(), values.begin(), values.end());
    }
  }

  void reserve(size_t n) { own_.reserve(n); }
  bool empty() const { return own_.empty() && (lasting_ == nullptr || lasting_->empty()); }
  // Counting does not depend on order, so the own values come first.
  template <typename Visit>
  void forEach(Visit visit) const {
    for (const auto& [key, value] : own_) visit(key, std::string_view(value));
    if (lasting_ != nullptr) {
      for (const auto& [key, value] : *lasting_) visit(key, std::string_view(value));
    }
  }
  // The own values, in the order added.
  const Values& own() const { return own_; }

 private:
  Values own_;
  const Values* lasting_ = nullptr;
};

// One job's worker. An instance is used by one thread; a job on several
// threads builds one per thread.
class Action {
 public:
  virtual ~Action() = default;

  // Applies the action to one record. `record` is the job's own copy of the
  // stored record, so slow work (reading a whole file) holds no store lock and
  // listings keep being answered meanwhile. Do appends what it writes at the
  // end of record.metadata, changing nothing already there; the job appends
  // exactly those new nodes to the stored record afterwards (or puts them in
  // place of earlier ones, see Replaces), and counts `reports`. On an error
  // nothing is appended or counted.
  virtual Status Do(Record& record, ReportValues& reports) = 0;

  // The templates of the nodes Do writes, without per-record values, in the
  // order Do writes them.
  virtual std::vector<MetaNode> Schema() const = 0;

  // For an action whose result is the record's one answer of its kind (an
  // identification, which a run with newer signatures, or simply a second
  // run, answers anew), the three below say how a new result takes the place
  // of an earlier one. The job calls them under the store lock, from its own
  // thread, perhaps while Do runs on another: they read nothing Do changes.
  //
  // Whether `node`, a top-level node of a record, is an earlier result of
  // this kind. A node Do writes that is one takes the place of the record's
  // earlier ones: the first stands where it stood, later ones go, and the
  // report values they added are taken back. By default none is, and every
  // result is appended.
  virtual bool Replaces(const MetaNode& node) const { return false; }
  // Adds to `reports` the values that `node`, for which Replaces holds, added
  // when Do wrote it.
  virtual void CountedBy(const MetaNode& node, ReportValues& reports) const {}
  // Whether the results `earlier` and `later`, both ones Replaces holds for,
  // give the same answer, whatever else about them differs (the signature
  // release that answered).
  virtual bool SameAnswer(const MetaNode& earlier, const MetaNode& later) const { return true; }

  // Whether the job counts this action's progress in bytes of the files it
  // reads (else in records). Do itself adds the bytes to progress() as it
  // reads them, including those of a file it skips, so the count reaches the
  // total.
  virtual bool CountsBytes() const { return false; }

  // Where Do reports its progress and learns of a cancel; may be null.
  void set_progress(TaskProgress* progress) { progress_ = progress; }
  TaskProgress* progress() const { return progress_; }

 private:
  TaskProgress* progress_ = nullptr;
};

// Builds a fresh action for one job, or answers why it cannot (for instance a
// signature set that fails to load).
using ActionFactory = std::function<Result<std::unique_ptr<Action>>()>;

}  // namespace orvane

#endif  // ORVANE_JOBS_ACTION_H_
