// Descriptive metadata in and out as server tasks that the running work
// follows: a CSV read onto the records, and the records written to a file.
// They run in the container's context, so they finish, and refresh what they
// must, even when the dialog that started them has gone.
#ifndef ORVANE_FRONTEND_DATAENTRY_METADATA_TRANSFER_H
#define ORVANE_FRONTEND_DATAENTRY_METADATA_TRANSFER_H

#include "orvane/v1/orvane.pb.h"

#include <QString>

#include <functional>

class ProviderContainer;

namespace MetadataTransfer {

// Called once the server has taken the task on, with an empty text, or with
// the transport's error when it has not.
using Started = std::function<void(const QString &error)>;

// Imports for real what a dry run has shown; once the task is done, the
// data entry table fetches its rows again.
void applyImport(ProviderContainer &container, const orvane::v1::ImportMetadataRequest &request,
                 Started started);

// The format of an export written to `path`: "jsonl" for a name ending in
// ".jsonl" or ".json", "csv" for any other.
QString formatFor(const QString &path);

// What an export of the records to `path` in `format` ("csv" or "jsonl")
// asks for: every record of both graphs, or, when `filtered`, those the data
// entry's graph and query select.
orvane::v1::ExportRecordsRequest exportRequest(ProviderContainer &container, const QString &path,
                                               const QString &format, bool filtered);
void exportRecords(ProviderContainer &container, const orvane::v1::ExportRecordsRequest &request,
                   Started started);

} // namespace MetadataTransfer

#endif
