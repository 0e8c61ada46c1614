// The checksum action: one digest of a file's contents per record, written as
// an ("orvane", "checksum") node.
#ifndef ORVANE_JOBS_HASH_ACTION_H_
#define ORVANE_JOBS_HASH_ACTION_H_

#include <memory>
#include <string>

#include "jobs/action.h"
#include "checksum/digest.h"

namespace orvane {

class hashAction : public Action {
 public:
  // `label` is the algorithm's name as written into metadata (a label of the
  // algorithm table); `digest` computes it and is reused for every record.
  hashAction(std::string label, std::unique_ptr<checksum::Digest> digest);

  // Skips records that are not files and files that already carry a checksum
  // with this label anywhere in their metadata. Otherwise streams the file
  // through the digest and appends ("orvane", "checksum") with the children
  // "algorithm", "hash" (lowercase hex) and "calculated_at" (local RFC 3339
  // time), and counts the hex once under the report key "duplicates". A file
  // that cannot be opened or read is the error, with the file system's text.
  Status Do(Record& record, Store& store) override;
  MetaNode Schema() const override;
  bool CountsBytes() const override { return true; }

 private:
  const std::string label_;
  const std::unique_ptr<checksum::Digest> digest_;
};

}  // namespace orvane

#endif  // ORVANE_JOBS_HASH_ACTION_H_
