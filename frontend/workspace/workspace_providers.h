// The workspace's state: the two listings, the query that narrows the input
// listing, the ticks of each tree, and where the output goes.
#ifndef ORVANE_FRONTEND_WORKSPACE_WORKSPACE_PROVIDERS_H
#define ORVANE_FRONTEND_WORKSPACE_WORKSPACE_PROVIDERS_H

#include "state/provider.h"
#include "state/state_element.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class InputRecords;
class OutputRecords;

// The workspace query; none shows the whole input graph.
class QueryRecords : public StateElement<std::optional<QString>>
{
};

// Record ids ticked in a tree, in tree order.
class InputSelection : public StateElement<QList<int>>
{
};
class OutputSelection : public StateElement<QList<int>>
{
};

// Where a commit writes, as this application last set it ("orvane"
// "output_location" on the output root); empty until it is set. The server of
// a launch is its own, so no one else sets it.
class OutputLocation : public StateElement<QString>
{
};

// The paths added last, for the input tree to scroll to and select once its
// listing holds them; it empties the list when done.
class RevealInput : public StateElement<QStringList>
{
};

// Records that just arrived in a tree, moved there or put back by Undo, for
// the tree to highlight once its listing holds them; it empties the list
// when done.
class Arrivals : public StateElement<QList<int>>
{
};

extern const Provider<RevealInput> revealInputProvider;
extern const Provider<Arrivals> inputArrivalsProvider;
extern const Provider<Arrivals> outputArrivalsProvider;
extern const Provider<OutputLocation> outputLocationProvider;
extern const Provider<QueryRecords> queryRecordsProvider;
extern const Provider<InputRecords> inputRecordsProvider;
extern const Provider<OutputRecords> outputRecordsProvider;
extern const Provider<InputSelection> inputSelectionProvider;
extern const Provider<OutputSelection> outputSelectionProvider;

#endif
