/*
 * Feeds the data entry view from two fetched sources, the record count and the pages of rows,
 * keeping only the row total, the titles and the unconfirmed edits itself. The count sets how many
 * rows exist; showRows() decides which pages are watched, and a change of a watched page comes
 * back through pageChanged() as dataChanged. Reads go through entryAt(), which finds nothing until
 * the page has arrived. Edits go the other way: setData() notes the text in the page's lastSent
 * and sends it, and data() prefers it to the fetched text until the page changes.
 */
#include "dataentry/data_entry_model.h"

#include "dataentry/data_entry_providers.h"
#include "dataentry/fieldpaths.h"
#include "state/provider_container.h"

#include <QFont>
#include <QSize>

#include <algorithm>

DataEntryModel::DataEntryModel(ProviderContainer &container, QObject *parent)
    : QAbstractTableModel(parent), m_container(container)
{
    m_titles = container.watch(fieldpathsProvider, this, [this] { columnsChanged(); })->asTitles();
    // The watch has to come before countChanged(), which looks the count up in the container and
    // needs it alive there.
    container.watch(countEntriesProvider, this, [this] { countChanged(); });
    countChanged();
}

int DataEntryModel::columnWidth(int column)
{
    switch (column) {
    case TypeColumn:
        return 50;
    case PathColumn:
        return 400;
    default:
        return 200;
    }
}

// Pages count from 1 and positions from 0, so row 250 is position 50 of page 3.
int DataEntryModel::pageOfRow(int row)
{
    return row / entriesPerPage + 1;
}

int DataEntryModel::positionOfRow(int row)
{
    return row % entriesPerPage;
}

// Dereferences the lookup without a check: the watch taken in the constructor keeps the count
// alive as long as the model.
const AsyncValue<int> &DataEntryModel::count() const
{
    return m_container.find(countEntriesProvider)->value();
}

void DataEntryModel::countChanged()
{
    // While counting anew the rows stay as they were: the pages on screen
    // refetch by themselves, and dropping them here would fetch them twice.
    if (!count().isLoading()) {
        // A failed count leaves no rows. The clamp also keeps a count above maxRows from reaching
        // the view.
        const int rows = count().hasData() ? std::clamp(count().data(), 0, maxRows) : 0;
        // An unchanged total skips the reset, which would cost the view its scroll position and
        // any open editor.
        if (rows != m_rows) {
            beginResetModel();
            m_rows = rows;
            endResetModel();
        }
    }
    // Emitted even when the rows did not change, and after any reset, so that receivers find the
    // new row count in place.
    emit countStateChanged();
}

void DataEntryModel::columnsChanged()
{
    // columnCount() follows m_titles, so the titles may change only between the two reset calls.
    beginResetModel();
    m_titles = m_container.find(fieldpathsProvider)->asTitles();
    endResetModel();
}

void DataEntryModel::pageChanged(int page)
{
    // A page fetched anew holds what the server has now, typed texts included.
    const auto shown = m_pages.find(page);
    if (shown != m_pages.end())
        shown->second.lastSent.clear();
    // With 250 rows, page 3 runs from row 200 to min(300, 250) - 1 = 249. A page wholly past the
    // end gives first > last and no signal.
    const int first = (page - 1) * entriesPerPage;
    const int last = std::min(first + entriesPerPage, m_rows) - 1;
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void DataEntryModel::showRows(int first, int last)
{
    std::map<int, ShownPage> shown;
    QList<int> added;
    if (first >= 0 && m_rows > 0) {
        // The view may still report rows from before the total shrank. Pulling first in range also
        // gives the clamp of last a valid lower bound.
        first = std::min(first, m_rows - 1);
        last = std::clamp(last, first, m_rows - 1);
        // Rows 95 to 210 touch pages 1 to 3.
        for (int page = pageOfRow(first); page <= pageOfRow(last); ++page) {
            if (const auto kept = m_pages.find(page); kept != m_pages.end()) {
                // Moving the node keeps the page's observer and its lastSent, so a page that stays
                // on screen is neither fetched again nor loses typed texts.
                shown.insert(m_pages.extract(kept));
            } else {
                shown.emplace(page, ShownPage{new QObject(this), {}});
                added.append(page);
            }
        }
    }
    // Whatever is left has scrolled away: letting it go discards its rows.
    for (auto &[page, left] : m_pages)
        delete left.observer;
    // The new map must be in place before the watches start: they take their observer from it, and
    // pageChanged() looks the page up in it.
    m_pages = std::move(shown);
    for (int page : added) {
        m_container.watch(dataEntryProvider(page), m_pages.at(page).observer, [this, page] { pageChanged(page); });
        // A page still alive from elsewhere may have its rows already.
        pageChanged(page);
    }
}

QList<int> DataEntryModel::shownPages() const
{
    QList<int> pages;
    for (const auto &[page, shown] : m_pages)
        pages.append(page);
    return pages;
}

int DataEntryModel::recordId(int row) const
{
    const RowEntry *entry = entryAt(row);
    return entry ? entry->id : -1;
}

// The result points into the rows held by the page's provider, so use it at once and do not keep
// it across a refetch or a showRows().
const RowEntry *DataEntryModel::entryAt(int row) const
{
    if (row < 0 || row >= m_rows || !m_pages.count(pageOfRow(row)))
        return nullptr;
    const DataEntry *element = m_container.find(dataEntryProvider(pageOfRow(row)));
    if (!element || element->value().isLoading() || !element->value().hasData())
        return nullptr;
    const EntryPage &entries = element->value().data();
    // A page can hold fewer rows than the count promised, for instance when records vanished
    // between the two fetches.
    const int position = positionOfRow(row);
    return position < entries.size() ? &entries[position] : nullptr;
}

int DataEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataEntryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FirstFieldColumn + int(m_titles.size());
}

QVariant DataEntryModel::data(const QModelIndex &index, int role) const
{
    // Display, edit and tooltip share one text, so a tooltip shows in full what the cell elides.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)
        || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)) {
        return {};
    }
    const int row = index.row();
    const int column = index.column();
    if (const RowEntry *entry = entryAt(row)) {
        if (column >= FirstFieldColumn) {
            // A found entry means its page is in m_pages, as entryAt() checks that first, so at()
            // cannot throw here.
            const auto &lastSent = m_pages.at(pageOfRow(row)).lastSent;
            const auto typed = lastSent.constFind({positionOfRow(row), column});
            if (typed != lastSent.constEnd())
                return *typed;
        }
        // Yields an empty text for a column the page was fetched without.
        return entry->texts.value(column);
    }
    // A failed page says why in the widest of its cells.
    if (column == PathColumn && m_pages.count(pageOfRow(row))) {
        if (const DataEntry *element = m_container.find(dataEntryProvider(pageOfRow(row)));
            element && !element->value().isLoading() && element->value().hasError()) {
            return element->value().error();
        }
    }
    return QString();
}

QVariant DataEntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The bound on section also keeps the index into m_titles below in range.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (section == TypeColumn)
            return tr("Type");
        if (section == PathColumn)
            return tr("Path");
        return m_titles.at(section - FirstFieldColumn);
    case Qt::FontRole: {
        QFont strong;
        strong.setPixelSize(14);
        strong.setWeight(QFont::DemiBold);
        return strong;
    }
    case Qt::SizeHintRole:
        return QSize(columnWidth(section), 25);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags DataEntryModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.column() < FirstFieldColumn)
        return flags;
    // A column added since the page was fetched has no text in the entry yet, and stays read-only
    // until the page arrives with it.
    const RowEntry *entry = entryAt(index.row());
    if (entry && index.column() < entry->texts.size() && !isComputedColumn(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool DataEntryModel::isComputedColumn(int column) const
{
    // Field paths count from 0 while the first field column is 2, so column 3 asks for path 1. A
    // column without a path counts as not computed.
    const std::optional<orvane::v1::FieldPath> path =
        m_container.find(fieldpathsProvider)->nth(column - FirstFieldColumn);
    return path && isComputedField(*path);
}

bool DataEntryModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid)
        || index.column() < FirstFieldColumn) {
        return false;
    }
    const RowEntry *entry = entryAt(index.row());
    if (!entry || index.column() >= entry->texts.size() || isComputedColumn(index.column()))
        return false;
    const QString text = value.toString();
    const QPair<int, int> cell{positionOfRow(index.row()), index.column()};
    auto &lastSent = m_pages.at(pageOfRow(index.row())).lastSent;
    // Compares with the last sent text first and the fetched one second. If "a" was fetched and
    // "ab" sent, going back to "a" differs from "ab" and is sent too; comparing with the fetched
    // text alone would lose that change.
    if (text == lastSent.value(cell, entry->texts.at(index.column())))
        return true;
    // Noted before dataChanged goes out, because the view answers that signal by asking data() for
    // the new text.
    lastSent.insert(cell, text);
    // Not awaited: the calls of one cell leave in the order of the changes.
    m_container.read(fieldpathsProvider)->putValue(entry->id, index.column() - FirstFieldColumn, text);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}
