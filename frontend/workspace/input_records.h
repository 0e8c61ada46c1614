// The input graph as a tree, fetched whole (or narrowed by the workspace
// query), and every operation that changes it.
#ifndef ORVANE_FRONTEND_WORKSPACE_INPUT_RECORDS_H
#define ORVANE_FRONTEND_WORKSPACE_INPUT_RECORDS_H

#include "state/async_element.h"
#include "workspace/record_listing.h"
#include "workspace/record_operations.h"

class PendingChoice;

class InputRecords : public AsyncElement<RecordListing>
{
    Q_OBJECT

public:
    // Adds the chosen files one after another, then fetches the listing once.
    void putFilePaths(PendingChoice *choice, OperationDone done = {});
    // Adds the chosen directory, then fetches the listing.
    void putFilePath(PendingChoice *choice, OperationDone done = {});
    void putAction(const QString &action, JobDone done = {});
    // Moves the ticked input records to the top of the output graph.
    void linkRecords(OperationDone done = {});
    // Takes the ticked records out of the input graph and keeps what left as
    // the last removal (lastRemovalProvider).
    void unlinkRecords(OperationDone done = {});
    // Puts the records of the last removal back under the parents they left,
    // one parent at a time, then fetches the listing; the removal is then
    // forgotten. Nothing happens without one.
    void undoRemoval(OperationDone done = {});

protected:
    void build() override;
};

#endif
