// The checksum action: digests of a file's contents per record, each written
// as an ("orvane", "checksum") node.
#ifndef ORVANE_JOBS_HASH_ACTION_H_
#define ORVANE_JOBS_HASH_ACTION_H_

#include <memory>
#include <string>
#include <vector>

#include "checksum/digest.h"
#include "jobs/action.h"

namespace orvane {

class hashAction : public Action {
 public:
  // One algorithm of the job: its name as written into metadata (a label of
  // the algorithm table) and the digest that computes it, reused for every
  // record.
  struct Algorithm {
    std::string label;
    std::unique_ptr<checksum::Digest> digest;
  };

  // The algorithms in the order their nodes are written; at least one.
  explicit hashAction(std::vector<Algorithm> algorithms);

  // Skips records that are not files. Of a file, each algorithm whose label
  // a checksum anywhere in its metadata already carries is skipped; the file
  // is read once for all the others, and for each of them, in order, appends
  // ("orvane", "checksum") with the children "algorithm", "hash" (lowercase
  // hex) and "calculated_at" (local RFC 3339 time), and counts the hex once
  // under the report key "duplicates": what separate jobs of each algorithm
  // would write. A file that cannot be opened or read is the error, with the
  // file system's text, and appends nothing.
  Status Do(Record& record, ReportValues& reports) override;
  std::vector<MetaNode> Schema() const override;
  bool CountsBytes() const override { return true; }

 private:
  const std::vector<Algorithm> algorithms_;
};

}  // namespace orvane

#endif  // ORVANE_JOBS_HASH_ACTION_H_
