// The output graph as a tree, and every operation that arranges it, sets where
// it goes, or writes it out.
#ifndef ORVANE_FRONTEND_WORKSPACE_OUTPUT_RECORDS_H
#define ORVANE_FRONTEND_WORKSPACE_OUTPUT_RECORDS_H

#include "state/async_element.h"
#include "workspace/record_listing.h"
#include "workspace/record_operations.h"

#include "orvane/v1/orvane.pb.h"

class PendingChoice;

class OutputRecords : public AsyncElement<RecordListing>
{
    Q_OBJECT

public:
    // Runs "commit", "bagit" or any other job, then fetches the listing.
    void putAction(const QString &action, JobDone done = {});
    // Sets the output location (which also names the output root).
    void putOutputDir(PendingChoice *choice, OperationDone done = {});
    void flatten(int id, OperationDone done = {});
    void moveUp(int id, OperationDone done = {});
    void moveDown(int id, OperationDone done = {});
    // Puts the record, with the ticked output records, under a new parent.
    void addParent(int id, OperationDone done = {});
    // Names the record `name` in the output (its "output_name"), then fetches
    // the listing.
    void rename(int id, const QString &name, OperationDone done = {});
    // Moves the ticked output records back to the input graph.
    void linkRecords(OperationDone done = {});

protected:
    void build() override;

private:
    void editGraph(orvane::v1::EditType type, int id, bool withSelection, OperationDone done);
    // Shows the output root's location as the server holds it.
    void learnLocation();

    bool m_askedLocation = false;
};

#endif
