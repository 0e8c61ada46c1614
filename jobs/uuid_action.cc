/*
 * Appends a newly generated UUID to each record it is given, as a field named after the version.
 * The name is fixed at construction, so the schema and the records agree on it.
 */
#include "jobs/uuid_action.h"

#include <utility>

namespace orvane {
namespace {

std::string fieldNameFor(uuidAction::Version version) {
  switch (version) {
    case uuidAction::Version::kV4:
      return "uuidv4";
    case uuidAction::Version::kV6:
      return "uuidv6";
    case uuidAction::Version::kV7:
      return "uuidv7";
  }
  // Reached just by a value outside the enum.
  return "uuid";
}

}  // namespace

uuidAction::uuidAction(Version version, std::unique_ptr<checksum::UuidGenerator> generator)
    : version_(version), fieldName_(fieldNameFor(version)), generator_(std::move(generator)) {}

Status uuidAction::Do(Record& record, ReportValues&) {
  Result<std::string> uuid = version_ == Version::kV4   ? generator_->NewV4()
                                       : version_ == Version::kV6 ? generator_->NewV6()
                                                                  : generator_->NewV7();
  // Returned before the record is touched, so a failed generator leaves it unchanged.
  if (!uuid.ok()) return Status::Error(uuid.message());
  record.metadata.push_back(MetaNode{Field::make("orvane", fieldName_, uuid.value()), {}});
  return Status();
}

std::vector<MetaNode> uuidAction::Schema() const {
  return {MetaNode{Field::make("orvane", fieldName_, ""), {}}};
}

}  // namespace orvane
