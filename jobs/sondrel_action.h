// The "sondrel" action: format identification of each selected file with the
// built-in PRONOM signature set, written as an ("orvane",
// "format_identification") node.
#ifndef ORVANE_JOBS_SONDREL_ACTION_H_
#define ORVANE_JOBS_SONDREL_ACTION_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jobs/action.h"
#include "identification/archive_walker.h"
#include "identification/identifier.h"

namespace orvane {

class sondrelAction : public Action {
 public:
  // With `archives` (the "sondrel-z" job), the members of a file identified
  // as an archive are identified too, as orvane-identify -z does.
  explicit sondrelAction(std::unique_ptr<identification::Identifier> engine, bool archives = false);

  // Skips records that are not files. Otherwise identifies the file at the
  // record's path and appends ("orvane", "format_identification") with
  // ("sondrel", "signature_details"), ("sondrel", "version") and
  // ("sondrel", "identifications") holding one ("sondrel", "identification")
  // per identification, each with a ("pronom", field, value) child per value.
  // Adds the "id", "mime" and "class" values to `reports` under those report
  // keys, and a file's ids joined with "+" under "multiple" when it has
  // several. A file that cannot be opened or wholly read, or that changed
  // while it was read, is the error, with the file system's text.
  // With archives, after ("sondrel", "identifications") comes one
  // ("sondrel", "member") per member, its value the member's path inside
  // the file ("b.tar!/c.pdf"), holding ("sondrel", "member_identifications")
  // with the member's identifications; members are not counted in the
  // reports, which count records. A limit reached or damage met is the archive identification's
  // warning, never the record's error.
  Status Do(Record& record, ReportValues& reports) override;
  bool CountsBytes() const override { return true; }
  std::vector<MetaNode> Schema() const override;

  // A record has one identification: a new one ("sondrel" and "sondrel-z"
  // alike) takes the place of every earlier ("orvane",
  // "format_identification") node, whichever signatures wrote it.
  bool Replaces(const MetaNode& node) const override;
  // The values Do counts for a result it writes, read back from the node's
  // own ("sondrel", "identifications"); members count nothing.
  void CountedBy(const MetaNode& node, ReportValues& reports) const override;
  // Equal ("sondrel", "identifications"), whatever the signature details,
  // the engine's version or the members.
  bool SameAnswer(const MetaNode& earlier, const MetaNode& later) const override;

 private:
  Symbol namespaceSymbol(const std::string& ns);
  // The file's own ("sondrel", "identifications") of a result; null when
  // it has none.
  const MetaNode* ownIdentifications(const MetaNode& result) const;
  MetaNode identificationsNode(std::string_view name, std::vector<identification::Identification>& found,
                               ReportValues* reports);
  MetaNode resultNode(const std::string& path, std::vector<identification::FileReport>& walked,
                      ReportValues& reports);

  // A file's result with its report values, for files whose identifications
  // are the same as an earlier one's (every ".pdf" without a signature match
  // has the same candidates): their records share the nodes.
  struct Known {
    std::vector<identification::Identification> ids;
    MetaNode top;
    // Kept in place for the job's whole run: records' report values point
    // here until the job has counted them.
    ReportValues::Values reports;
  };
  static constexpr size_t kMaxKnown = 4096;

  const std::unique_ptr<identification::Identifier> engine_;
  const bool archives_;
  const Symbol orvane_;
  const Symbol format_identification_;
  const Symbol sondrel_;
  const Symbol identifications_;
  const Symbol identification_;
  const Symbol member_;
  // ("orvane", "format_identification") with the signature details and the
  // engine's version: the same at the head of every record's result.
  MetaNode header_;
  // Per identification field, in FieldNames() order: its symbol and the
  // report that counts its values (empty for none).
  std::vector<std::pair<Symbol, std::string_view>> field_names_;
  size_t reported_fields_ = 0;  // of field_names_, those with a report key
  // The identification namespaces met so far (nearly always just "pronom").
  std::vector<std::pair<std::string, Symbol>> namespaces_;
  // By a hash of the identifications.
  std::unordered_multimap<size_t, Known> known_;
};

// The ActionFactory for Job: loads the built-in set (a damaged set fails the
// job, never the server) and builds the action.
Result<std::unique_ptr<Action>> NewSondrelAction();
// The same for "sondrel-z", which also identifies archives' members.
Result<std::unique_ptr<Action>> NewSondrelArchiveAction();

// The ActionFactory for Job with a signature set other than the built-in one
// (newer published files, loaded once when the server starts): each action
// matches with its own copy of `set`. `archives` for "sondrel-z".
ActionFactory SondrelActionWith(std::shared_ptr<const identification::SignatureSet> set,
                                bool archives);

}  // namespace orvane

#endif  // ORVANE_JOBS_SONDREL_ACTION_H_
