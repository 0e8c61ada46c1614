// Test-only: what the data entry tests share. A fake server that answers with
// generated pages and a schema after two checksum jobs, a table over it, and
// the column paths the tests choose from.
#ifndef ORVANE_FRONTEND_TESTS_DATA_ENTRY_FIXTURE_H
#define ORVANE_FRONTEND_TESTS_DATA_ENTRY_FIXTURE_H

#include "dataentry/data_entry_model.h"
#include "dataentry/data_entry_table.h"
#include "dataentry/fieldpaths.h"
#include "details/metadata_tree_model.h"
#include "tests/workspace_fixture.h"

#include <QList>
#include <QMetaType>
#include <QModelIndex>
#include <QStringList>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

using Selection = QList<NodePath>;
using Types = QList<int>;
Q_DECLARE_METATYPE(NodeTriple)

extern const NodePath inputName;
extern const NodePath outputName;
extern const NodePath firstAlgorithm;
extern const NodePath secondAlgorithm;
extern const NodePath secondChecksum;
extern const NodePath lastWriteTime;

// Pages of `total` records of `type`, row r named "/data/row-r" with id
// 1000 + r, and per requested path the value "r<row>c<column>".
FakeOrvaneService::PageSource generatedPages(int total,
                                             orvane::v1::RecordType type = orvane::v1::RECORD_TYPE_FILE);

// Pages asked for together may reach the fake in either order.
QList<int> sorted(QList<int> pages);

std::vector<int> typeNumbers(const google::protobuf::RepeatedField<int> &typs);

template <typename T>
std::vector<int> typeNumbers(const QList<T> &types)
{
    return {types.begin(), types.end()};
}

struct DataEntryFixture : WorkspaceFixture
{
    std::unique_ptr<DataEntryTable> table;

    // A count of `rows` records and the root, and their generated pages.
    explicit DataEntryFixture(int rows = 250);

    Fieldpaths *fieldpaths();
    DataEntryModel *model() { return table->model(); }
    QTableView *view() { return table->view(); }

    // Shows the table, 30 rows high, and waits for its first rows.
    bool open();
    bool rowsArrived();

    QString cell(int row, int column);

    // Listings of pages only: a workspace page may list whole graphs too.
    std::vector<orvane::v1::ListRecordsRequest> pageRequests();
    QList<int> requestedPages();

    // Scrolls row `row` to the top and waits for the rows then on screen.
    bool scrollTo(int row);

    // Edits by keystrokes in the cell's box.
    bool type(const QModelIndex &index, const QList<int> &keys);

    QStringList sentValues();
};

#endif
