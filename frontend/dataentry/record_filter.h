// Which records the data entry table lists: one graph, an optional query and
// an optional set of record types. Each part is a provider of its own that
// lives as long as the application; the filter dialog is their only writer.
#ifndef ORVANE_FRONTEND_DATAENTRY_RECORD_FILTER_H
#define ORVANE_FRONTEND_DATAENTRY_RECORD_FILTER_H

#include "orvane/v1/orvane.pb.h"
#include "state/provider.h"
#include "state/state_element.h"

#include <QList>
#include <QString>

#include <optional>

class GraphTyp : public StateElement<orvane::v1::GraphType>
{
public:
    GraphTyp() : StateElement(orvane::v1::GRAPH_TYPE_INPUT) {}
};

// Never an empty text: none stands for no query.
class QueryString : public StateElement<std::optional<QString>>
{
};

// None lists every type. The dialog speaks of a choice instead: 0 files and
// folders, 1 files only, 2 folders only.
class RecordTypes : public StateElement<std::optional<QList<orvane::v1::RecordType>>>
{
public:
    using StateElement::set;
    // Stores the types of a choice; any other number changes nothing.
    void set(int choice);
    // The choice the stored types stand for.
    int asInt() const;
    // Whether the graph's root passes the filter.
    bool includesRoot() const;
};

// Whether a filter of these types lets the graph's root pass.
bool typesIncludeRoot(const std::optional<QList<orvane::v1::RecordType>> &types);

extern const Provider<GraphTyp> graphTypProvider;
extern const Provider<QueryString> queryStringProvider;
extern const Provider<RecordTypes> recordTypesProvider;

// The filter as the listing and counting requests carry it.
struct RecordFilter
{
    orvane::v1::GraphType graph = orvane::v1::GRAPH_TYPE_INPUT;
    std::optional<QString> query;
    std::optional<QList<orvane::v1::RecordType>> types;

    bool includesRoot() const { return typesIncludeRoot(types); }

    // From the graph's root; the query and types only when set.
    template <typename Request>
    void applyTo(Request &request) const
    {
        request.set_id(-1);
        request.set_graph(graph);
        if (query)
            request.set_query(query->toStdString());
        if (types) {
            for (orvane::v1::RecordType type : *types)
                request.add_typs(type);
        }
    }
};

#endif
