// The UUID action: a fresh identifier for every selected record, written as the
// field ("orvane", "uuid" + version label).
#ifndef ORVANE_JOBS_UUID_ACTION_H_
#define ORVANE_JOBS_UUID_ACTION_H_

#include <memory>
#include <string>

#include "jobs/action.h"
#include "checksum/uuid_generator.h"

namespace orvane {

class uuidAction : public Action {
 public:
  enum class Version { kV4, kV6, kV7 };

  // One generator serves the whole job, so versions 6 and 7 come out in
  // ascending order across its records.
  uuidAction(Version version, std::unique_ptr<checksum::UuidGenerator> generator);

  // Appends ("orvane", "uuidv4" / "uuidv6" / "uuidv7", the canonical text) to
  // any record, whatever its type and whether or not it has one already. The
  // generator's failure is the error.
  Status Do(Record& record, ReportValues& reports) override;
  std::vector<MetaNode> Schema() const override;

 private:
  const Version version_;
  const std::string fieldName_;
  const std::unique_ptr<checksum::UuidGenerator> generator_;
};

}  // namespace orvane

#endif  // ORVANE_JOBS_UUID_ACTION_H_
