// The "sondrel" action: format identification of each selected file with the
// built-in PRONOM signature set, written as an ("orvane",
// "format_identification") node.
#ifndef ORVANE_JOBS_SONDREL_ACTION_H_
#define ORVANE_JOBS_SONDREL_ACTION_H_

#include <memory>

#include "jobs/action.h"
#include "identification/identifier.h"

namespace orvane {

class sondrelAction : public Action {
 public:
  explicit sondrelAction(std::unique_ptr<identification::Identifier> engine);

  // Skips records that are not files. Otherwise identifies the file at the
  // record's path and appends ("orvane", "format_identification") with
  // ("sondrel", "signature_details"), ("sondrel", "version") and
  // ("sondrel", "identifications") holding one ("sondrel", "identification")
  // per identification, each with a ("pronom", field, value) child per value.
  // Counts the "id", "mime" and "class" values under those report keys, and
  // a file's ids joined with "+" under "multiple" when it has several. A file
  // that cannot be opened is the error, with the file system's text; a read
  // error after opening is not (the engine answers from what it read).
  Status Do(Record& record, Store& store) override;
  bool CountsBytes() const override { return true; }
  MetaNode Schema() const override;

 private:
  MetaNode Header() const;

  const std::unique_ptr<identification::Identifier> engine_;
};

// The ActionFactory for Job: loads the built-in set (a damaged set fails the
// job, never the server) and builds the action.
Result<std::unique_ptr<Action>> NewSondrelAction();

}  // namespace orvane

#endif  // ORVANE_JOBS_SONDREL_ACTION_H_
