// The data entry table as an item model: a row per listed record, the "Type"
// and "Path" columns and one column per chosen field path. Rows read their page
// of the server's listing; a page is observed only while the view reports rows
// of it on screen, so scrolling through a large graph fetches the pages passed
// over and lets them go again. Editing a field cell writes it to the server on
// every change of its text.
#ifndef ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_MODEL_H
#define ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_MODEL_H

#include "state/async_value.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPair>
#include <QStringList>

#include <map>

class ProviderContainer;
struct RowEntry;

class DataEntryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TypeColumn, PathColumn, FirstFieldColumn };
    // Qt lays rows out in int pixels; rows past this many are not offered.
    static constexpr int maxRows = 10'000'000;

    explicit DataEntryModel(ProviderContainer &container, QObject *parent = nullptr);

    static int columnWidth(int column);
    // Row r stands at position r % 100 of page r / 100 + 1.
    static int pageOfRow(int row);
    static int positionOfRow(int row);

    // The row count as fetched: loading, the count, or the error.
    const AsyncValue<int> &count() const;

    // The rows from `first` to `last` (both included) are on screen; a
    // negative `first` means none. Observes their pages, lets the others go.
    void showRows(int first, int last);
    // The pages observed now, in order.
    QList<int> shownPages() const;
    // The id of the record in row `row`, or -1 while its page is not there.
    int recordId(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A new text of a field cell; sent to the server unless it equals the
    // cell's last sent text. Cells of computed values (isComputedField) are
    // read-only.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // The row count started, finished or failed fetching.
    void countStateChanged();

private:
    struct ShownPage
    {
        QObject *observer = nullptr;
        // The last text sent per (position, column); a cell without one
        // still shows what was fetched.
        QHash<QPair<int, int>, QString> lastSent;
    };

    void countChanged();
    void columnsChanged();
    void pageChanged(int page);
    bool isComputedColumn(int column) const;
    // The entry of a row while its page has arrived, else null.
    const RowEntry *entryAt(int row) const;

    ProviderContainer &m_container;
    int m_rows = 0;
    QStringList m_titles;
    std::map<int, ShownPage> m_pages;
};

#endif
