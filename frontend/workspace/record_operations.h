// The steps the operations of both listings share. They run in the container's
// context, not the listing's: an operation finishes, and invalidates what it
// must, even when the page that started it has gone.
#ifndef ORVANE_FRONTEND_WORKSPACE_RECORD_OPERATIONS_H
#define ORVANE_FRONTEND_WORKSPACE_RECORD_OPERATIONS_H

#include "client/job_result.h"
#include "orvane/v1/orvane.pb.h"

#include <QStringList>

#include <functional>
#include <optional>

class PendingChoice;
class ProviderBase;
class ProviderContainer;

// Called when an operation ends: false when one of its calls failed, which
// ends it at that call.
using OperationDone = std::function<void(bool succeeded)>;
// Called when a job ends: its result, or none when a call failed.
using JobDone = std::function<void(std::optional<JobResult>)>;

namespace RecordOperations {

// Adds each path in turn, each after the previous task ended whatever its
// outcome, then invalidates the input listing once. A cancelled choice sends
// nothing.
void addChosenPaths(ProviderContainer &container, PendingChoice *choice, OperationDone done);

// Runs the job `action` over every record, waits for it, invalidates `listing`.
void runJob(ProviderContainer &container, const QString &action, const ProviderBase &listing,
            JobDone done);

// Checks the bag folder the choice names as a server task, shown in the
// running work; a cancelled choice sends nothing.
void validateBag(ProviderContainer &container, PendingChoice *choice);

// Moves the records ticked in `origin` to the top of the other graph; once
// the server has them there, clears those ticks and fetches both listings.
void linkTicked(ProviderContainer &container, orvane::v1::GraphType origin, OperationDone done);

} // namespace RecordOperations

#endif
