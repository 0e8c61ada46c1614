// What the data entry table shows, fetched from the server: the number of
// rows, and the rows themselves a page of 100 at a time. Both follow the
// record filter; the pages also follow the chosen columns. Both are let go
// when no table observes them.
#ifndef ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_PROVIDERS_H
#define ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_PROVIDERS_H

#include "dataentry/record_filter.h"
#include "orvane/v1/orvane.pb.h"
#include "state/async_element.h"
#include "state/provider.h"

#include <QList>
#include <QStringList>

// The server's page size.
constexpr int entriesPerPage = 100;

// One listed record: its id and its texts, the type text, the path, then one
// value per chosen column.
struct RowEntry
{
    int id = 0;
    QStringList texts;
};

using EntryPage = QList<RowEntry>;

// "folder" for a directory, whether from disk or made in the workspace;
// archives are files to the user.
QString typeText(orvane::v1::RecordType type);

// The rows of one page listing, in order.
EntryPage entriesFrom(const orvane::v1::ListRecordsResponse &listing);

// The rows the table offers for a count of the server. The server counts the
// root whenever it matches, but no page ever lists it.
int rowsFromCount(int counted, bool hasQuery, bool includesRoot);

// An element that refetches whenever the record filter changes.
template <typename T>
class FilteredElement : public AsyncElement<T>
{
protected:
    RecordFilter watchFilter()
    {
        return {this->watch(graphTypProvider)->value(), this->watch(queryStringProvider)->value(),
                this->watch(recordTypesProvider)->value()};
    }
};

class CountEntries : public FilteredElement<int>
{
    Q_OBJECT

protected:
    void build() override;
};

// One page of rows; page 1 holds the first hundred.
class DataEntry : public FilteredElement<EntryPage>
{
    Q_OBJECT

public:
    explicit DataEntry(int page) : m_page(page) {}
    int page() const { return m_page; }

protected:
    void build() override;

private:
    int m_page;
};

extern const Provider<CountEntries> countEntriesProvider;
extern const ProviderFamily<DataEntry, int> dataEntryProvider;

class ProviderContainer;

// Fetches the count and every page the table holds again: for values the
// server changed on its own, such as an import's.
void refetchEntries(ProviderContainer &container);

#endif
