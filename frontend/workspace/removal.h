// What a "Remove" took out of the input graph, kept so that it can be put
// back. The server removes for good (UnlinkRecords), but the records stay in
// the store: linking each one under the parent it left restores the tree.
#ifndef ORVANE_FRONTEND_WORKSPACE_REMOVAL_H
#define ORVANE_FRONTEND_WORKSPACE_REMOVAL_H

#include "orvane/v1/orvane.pb.h"
#include "state/provider.h"
#include "state/state_element.h"

#include <QList>
#include <QSet>

struct Removal
{
    struct Group
    {
        int parent = 0;
        QList<int> ids;
        bool operator==(const Group &) const = default;
    };
    // Each parent with the records that left it, parents before their
    // children, so that every group finds its parent back in the graph.
    QList<Group> groups;
    int count = 0;
    // Tells two removals of the same records apart.
    int serial = 0;

    bool operator==(const Removal &) const = default;
};

// The records UnlinkRecords takes out of `root`'s tree for `selected`: each
// selected record whose whole subtree is selected, with that subtree.
Removal removalOf(const orvane::v1::ListRecordsResponse &root, const QSet<int> &selected);

// The last removal; empty (count 0) when there is none or it was undone.
class LastRemoval : public StateElement<Removal>
{
};

extern const Provider<LastRemoval> lastRemovalProvider;

#endif
