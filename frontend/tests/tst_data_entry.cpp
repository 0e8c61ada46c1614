// The data entry page against the fake server: the requests built from the
// filter and the columns, the row count, rows read page by page only while on
// screen, cells that write every change, the filter dialog and the schema
// dialog with which the columns are chosen.
#include "dataentry/data_entry_command_bar.h"
#include "dataentry/data_entry_model.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_providers.h"
#include "dataentry/data_entry_table.h"
#include "dataentry/fieldpaths.h"
#include "dataentry/filter_selection.h"
#include "dataentry/record_filter.h"
#include "dataentry/schema_details.h"
#include "dataentry/schema_selection.h"
#include "details/metadata_tree_model.h"
#include "details/metadata_tree_view.h"
#include "home/home_page.h"
#include "tests/workspace_fixture.h"

#include <QAbstractItemModelTester>
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <climits>

namespace v1 = orvane::v1;

using Selection = QList<NodePath>;
using Types = QList<int>;
// Test columns keep their values in QVariant, which needs a metatype for the triples that paths
// consist of. The macro has to stand at global scope, hence ahead of the unnamed namespace.
Q_DECLARE_METATYPE(NodeTriple)

namespace {

// Takes the list by value, so the caller's order is left alone.
QList<int> sorted(QList<int> pages)
{
    std::sort(pages.begin(), pages.end());
    return pages;
}

// A path runs from a top-level node down to the chosen one, with namespace, name and index at each
// level.
const NodePath inputName{{"orvane", "input_name", 0}};
const NodePath outputName{{"orvane", "output_name", 0}};
const NodePath firstAlgorithm{{"orvane", "checksum", 0}, {"orvane", "algorithm", 0}};
// The algorithm has index 1 although it is the sole algorithm below its checksum: indexes count
// over the whole record, and the first checksum's algorithm took 0.
const NodePath secondAlgorithm{{"orvane", "checksum", 1}, {"orvane", "algorithm", 1}};
// The parent alone. It is a column in its own right and shares its first entry with
// secondAlgorithm, so tests can tell a whole-path comparison from a prefix match.
const NodePath secondChecksum{{"orvane", "checksum", 1}};
const NodePath lastWriteTime{{"orvane_windows", "file_information_basic", 0},
                             {"orvane_windows", "LastWriteTime", 0}};

// The value a generated listing carries for one row and column.
std::string cellValue(int row, int column)
{
    // Row 3, column 1 gives "r3c1", so a cell's text tells where it was taken from.
    return "r" + std::to_string(row) + "c" + std::to_string(column);
}

// Pages of `total` files, row r named "/data/row-r" with id 1000 + r, and one
// generated value per requested path.
FakeOrvaneService::PageSource generatedPages(int total, v1::RecordType type = v1::RECORD_TYPE_FILE)
{
    // Captured by value, as the fake calls this function long after generatedPages() has returned.
    return [total, type](const v1::ListRecordsRequest &request) {
        v1::ListRecordsResponse root;
        root.set_id(1);
        root.set_typ(v1::RECORD_TYPE_ROOT);
        // Pages count from 1 and hold 100 rows. With 250 rows in total, page 3 covers 200 to 249,
        // and page 4 would start at 300 and stay empty.
        for (int row = (request.page() - 1) * 100; row < std::min(request.page() * 100, total); ++row) {
            v1::ListRecordsResponse *child = root.add_children();
            // The id follows from the row, so an update request can be traced back to the row that
            // was edited.
            child->set_id(1000 + row);
            child->set_typ(type);
            child->set_name("/data/row-" + std::to_string(row));
            // Values come in the order of the requested paths, which is the order of the field
            // columns in the table.
            for (int column = 0; column < request.fields_size(); ++column)
                child->add_fields()->set_value(cellValue(row, column));
        }
        return root;
    };
}

// Builds structure without values, which is what a schema consists of. The children are copied
// into the new node.
v1::Metadata metadataNode(const std::string &nameSpace, const std::string &name,
                          std::initializer_list<v1::Metadata> children = {})
{
    v1::Metadata node;
    node.mutable_field()->set_namespace_(nameSpace);
    node.mutable_field()->set_name(name);
    for (const auto &child : children)
        *node.add_children() = child;
    return node;
}

// A schema after two checksum jobs.
v1::GetRecordResponse schemaRecord()
{
    // Top-level rows: 0 input_name, 1 output_name, 2 file_information_basic, 3 and 4 the
    // checksums. The tests on the schema tree count on these positions.
    v1::GetRecordResponse schema;
    schema.set_typ(v1::RECORD_TYPE_SCHEMA);
    *schema.add_metadata() = metadataNode("orvane", "input_name");
    *schema.add_metadata() = metadataNode("orvane", "output_name");
    *schema.add_metadata() = metadataNode(
        "orvane_windows", "file_information_basic",
        {metadataNode("orvane_windows", "CreationTime"), metadataNode("orvane_windows", "LastWriteTime")});
    // Both nodes are identical in names and children, so nothing but the index tells them apart.
    for (int job = 0; job < 2; ++job) {
        *schema.add_metadata() = metadataNode(
            "orvane", "checksum",
            {metadataNode("orvane", "algorithm"), metadataNode("orvane", "hash"), metadataNode("orvane", "calculated_at")});
    }
    return schema;
}

QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int item = 0; item < box->count(); ++item)
        texts.append(box->itemText(item));
    return texts;
}

std::vector<int> typeNumbers(const google::protobuf::RepeatedField<int> &typs)
{
    return {typs.begin(), typs.end()};
}

// Serves lists of plain integers and of record types alike. Together with the overload above it
// brings requests and expectations into one comparable form.
template <typename T>
std::vector<int> typeNumbers(const QList<T> &types)
{
    return {types.begin(), types.end()};
}

// Adds the data entry table to the workspace fixture. As a member of the derived part, the table
// is destroyed before the container it reads from.
struct DataEntryFixture : WorkspaceFixture
{
    // Null until open() or the test itself creates it, which lets a test set filter and columns
    // first. model() and view() go through it and need it to exist.
    std::unique_ptr<DataEntryTable> table;

    // The default of 250 rows gives two full pages and one of 50.
    DataEntryFixture(int rows = 250)
    {
        // An unfiltered count includes the graph's root, which is no row: 251 counted makes 250
        // rows. A test that filters by type gets 251 rows from the same number.
        fake().setCount(rows + 1);
        fake().setPageSource(generatedPages(rows));
        fake().setRecord(schemaRecord());
    }

    Fieldpaths *fieldpaths() { return container.read(fieldpathsProvider); }
    DataEntryModel *model() { return table->model(); }
    QTableView *view() { return table->view(); }

    // Shows the table, 30 rows high, and waits for its first rows.
    bool open()
    {
        table = std::make_unique<DataEntryTable>(container);
        table->resize(900, 30 * 32);
        table->show();
        // Runs the event loop until the rows are there and returns false on a timeout, so callers
        // must check the result.
        return QTest::qWaitFor([this] { return rowsArrived(); });
    }

    bool rowsArrived()
    {
        // Without a shown page the loop below would have nothing to check and would report success
        // too early.
        if (!table->showsRows() || model()->shownPages().isEmpty())
            return false;
        for (int page : model()->shownPages()) {
            const DataEntry *entry = container.find(dataEntryProvider(page));
            // A page that failed is no longer loading and so counts as arrived; the test of the
            // failing listing depends on that.
            if (!entry || entry->value().isLoading())
                return false;
        }
        return true;
    }

    // A cell without data gives an empty string here, the same as a cell whose text is empty.
    QString cell(int row, int column) { return model()->index(row, column).data().toString(); }

    // Listings of pages only: a workspace page may list whole graphs too.
    std::vector<v1::ListRecordsRequest> pageRequests()
    {
        std::vector<v1::ListRecordsRequest> pages;
        for (const auto &request : fake().requests<v1::ListRecordsRequest>("ListRecords")) {
            // A listing that sets no page reads as 0, which sorts out the tree listings.
            if (request.page() > 0)
                pages.push_back(request);
        }
        return pages;
    }

    QList<int> requestedPages()
    {
        QList<int> pages;
        for (const auto &request : pageRequests())
            pages.append(request.page());
        return pages;
    }

    // Scrolls row `row` to the top and waits for the rows then on screen.
    bool scrollTo(int row)
    {
        // Close to the end of the table the view can't scroll far enough, and the row then lands
        // lower than the top.
        view()->scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtTop);
        return QTest::qWaitFor([this, row] {
            // The row's page has to be among the shown ones first. rowsArrived() alone could still
            // be answering for the rows on screen before the scroll.
            return model()->shownPages().contains(DataEntryModel::pageOfRow(row)) && rowsArrived();
        });
    }

    // Edits by keystrokes in the cell's box and waits for each update.
    bool type(const QModelIndex &index, const QList<int> &keys)
    {
        view()->edit(index);
        // While a cell is being edited, indexWidget() returns its editor. A null box means the
        // cell could not be edited.
        auto *box = qobject_cast<QLineEdit *>(view()->indexWidget(index));
        if (!box)
            return false;
        // As fast as a user types: the writes wait for one another, so the
        // server receives them in the order of the keys.
        for (int key : keys)
            QTest::keyClick(box, Qt::Key(key));
        return true;
    }

    // The texts in the order the fake received them, which is what the tests of write order
    // compare.
    QStringList sentValues()
    {
        QStringList values;
        for (const auto &request : fake().requests<v1::UpdateFieldRequest>("UpdateField"))
            values.append(QString::fromStdString(request.field().value()));
        return values;
    }
};

} // namespace

// The tests mostly go the same way: script the fake, set filter and columns, open the table, then
// read the recorded requests. Where set-up makes calls of its own, the fake is cleared before the
// step under test.
class TestDataEntry : public QObject
{
    Q_OBJECT

private slots:
    void requestsCarryTheFilterAndTheColumns_data()
    {
        QTest::addColumn<int>("graph");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("query");
        // Kept apart from the columns because no choice yet and a chosen empty set are different
        // states. Both must send no paths.
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<Selection>("columns");
        QTest::addColumn<Types>("types");
        QTest::newRow("defaults, no columns chosen yet")
            << int(v1::GRAPH_TYPE_INPUT) << 0 << QString() << false << Selection() << Types();
        // The choice of files covers virtual files too.
        QTest::newRow("files only") << int(v1::GRAPH_TYPE_INPUT) << 1 << QString() << false << Selection()
                                    << Types{v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_VIRTUAL_FILE};
        // Archives, plain and virtual, go with the folders here.
        QTest::newRow("folders only, output, query")
            << int(v1::GRAPH_TYPE_OUTPUT) << 2 << "Extension=jpg" << false << Selection()
            << Types{v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::RECORD_TYPE_ARCHIVE,
                     v1::RECORD_TYPE_VIRTUAL_ARCHIVE};
        QTest::newRow("two columns") << int(v1::GRAPH_TYPE_INPUT) << 0 << QString() << true
                                     << Selection{inputName, secondAlgorithm} << Types();
        QTest::newRow("an empty column set") << int(v1::GRAPH_TYPE_INPUT) << 0 << QString() << true << Selection{}
                                             << Types();
    }

    void requestsCarryTheFilterAndTheColumns()
    {
        QFETCH(int, graph);
        QFETCH(int, choice);
        QFETCH(QString, query);
        QFETCH(bool, chosen);
        QFETCH(Selection, columns);
        QFETCH(Types, types);
        DataEntryFixture f;
        // Filter and columns are in place before the table opens, so its first requests carry them
        // and one count and one page are enough.
        f.container.read(graphTypProvider)->set(v1::GraphType(graph));
        f.container.read(recordTypesProvider)->set(choice);
        if (!query.isEmpty())
            f.container.read(queryStringProvider)->set(query);
        // Confirming an empty list is still a choice, so the flag decides this and not the size of
        // the list.
        if (chosen)
            f.fieldpaths()->confirmSelection(columns);
        QVERIFY(f.open());

        QCOMPARE(f.fake().count("CountRecords"), 1);
        const auto count = f.fake().requests<v1::CountRecordsRequest>("CountRecords")[0];
        // The id -1 must be set explicitly; an unset field would read as 0, which is the schema's
        // id.
        QVERIFY(count.has_id());
        QCOMPARE(count.id(), -1);
        QCOMPARE(int(count.graph()), graph);
        // No query means the field is left out, not sent as an empty string.
        QCOMPARE(count.has_query(), !query.isEmpty());
        QCOMPARE(QString::fromStdString(count.query()), query);
        QCOMPARE(typeNumbers(count.typs()), typeNumbers(types));

        // The rows on screen all lie in page 1, so pages 2 and 3 are not asked for.
        QCOMPARE(f.requestedPages(), QList<int>{1});
        const auto page = f.pageRequests()[0];
        QVERIFY(page.has_id());
        QCOMPARE(page.id(), -1);
        QCOMPARE(int(page.graph()), graph);
        // The display field stays unset in a page listing.
        QVERIFY(!page.has_display());
        QCOMPARE(page.has_query(), !query.isEmpty());
        QCOMPARE(QString::fromStdString(page.query()), query);
        QCOMPARE(typeNumbers(page.typs()), typeNumbers(types));
        // One path per chosen column, in the chosen order, since the values of a row are matched
        // to columns by position.
        QCOMPARE(page.fields_size(), int(columns.size()));
        for (int column = 0; column < columns.size(); ++column) {
            const v1::FieldPath &path = page.fields(column);
            QCOMPARE(path.entries_size(), int(columns[column].size()));
            for (int level = 0; level < path.entries_size(); ++level) {
                const auto &entry = path.entries(level);
                QVERIFY(entry.has_namespace_());
                // Only the first entry picks an occurrence by index; below
                // it the server counts per list of siblings.
                QCOMPARE(entry.has_index(), level == 0);
                QVERIFY(!entry.has_value());
                QVERIFY(!entry.has_contains());
                QCOMPARE(QString::fromStdString(entry.namespace_()), columns[column][level].nameSpace);
                QCOMPARE(QString::fromStdString(entry.name()), columns[column][level].name);
                if (level == 0)
                    QCOMPARE(entry.index(), columns[column][level].index);
            }
        }
        // Type and path come first, then the fields: two chosen columns make four.
        QCOMPARE(f.model()->columnCount(), 2 + int(columns.size()));
    }

    void theRowCountLeavesOutTheRootOnlyWhenItWasCounted_data()
    {
        QTest::addColumn<int>("counted");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("rows");
        // One is taken off just when the count included the root, that is with no query and no
        // restriction of types. So 4 gives 3 rows here, while 3 matches of a query stay 3 and 7
        // files stay 7.
        QTest::newRow("a graph of its root alone") << 1 << QString() << 0 << 0;
        QTest::newRow("root and three records") << 4 << QString() << 0 << 3;
        QTest::newRow("a query that matches nothing") << 0 << "Extension=none" << 0 << 0;
        QTest::newRow("a query that matches three files") << 3 << "Extension=txt" << 0 << 3;
        QTest::newRow("files only") << 7 << QString() << 1 << 7;
        QTest::newRow("folders only") << 2 << QString() << 2 << 2;
        // Taking off the root from 0 would give -1; the row count must not fall below zero.
        QTest::newRow("an empty answer") << 0 << QString() << 0 << 0;
        // No root is taken off here, yet a negative count still ends at 0.
        QTest::newRow("a negative answer") << -5 << "Extension=txt" << 1 << 0;
        // The count is capped at the model's maximum. With files only nothing is subtracted, so
        // the cap alone decides the result.
        QTest::newRow("beyond what a view can lay out") << INT_MAX << QString() << 1 << DataEntryModel::maxRows;
    }

    void theRowCountLeavesOutTheRootOnlyWhenItWasCounted()
    {
        QFETCH(int, counted);
        QFETCH(QString, query);
        QFETCH(int, choice);
        QFETCH(int, rows);
        DataEntryFixture f;
        // Replaces the fixture's own number; the table is created afterwards and thus counts with
        // this one.
        f.fake().setCount(counted);
        f.container.read(recordTypesProvider)->set(choice);
        if (!query.isEmpty())
            f.container.read(queryStringProvider)->set(query);
        f.table = std::make_unique<DataEntryTable>(f.container);
        QTRY_VERIFY(f.table->showsRows());
        QCOMPARE(f.model()->rowCount(), rows);
    }

    void rowsComeFromTheirPageAtTheirPosition_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("position");
        // The page is row / 100 + 1 and the position is row % 100. Row 99 still ends page 1, row
        // 100 starts page 2, and row 245 is position 45 of page 3.
        QTest::newRow("first") << 0 << 1 << 0;
        QTest::newRow("last of page 1") << 99 << 1 << 99;
        QTest::newRow("first of page 2") << 100 << 2 << 0;
        QTest::newRow("within page 3") << 245 << 3 << 45;
    }

    void rowsComeFromTheirPageAtTheirPosition()
    {
        QFETCH(int, row);
        QFETCH(int, page);
        QFETCH(int, position);
        // The arithmetic needs no table, so it is checked before one is opened.
        QCOMPARE(DataEntryModel::pageOfRow(row), page);
        QCOMPARE(DataEntryModel::positionOfRow(row), position);
        DataEntryFixture f;
        QVERIFY(f.open());
        QVERIFY(f.scrollTo(row));
        // generatedPages() names a row by its number, so an offset of one between table and page
        // would show at once.
        QCOMPARE(f.cell(row, DataEntryModel::PathColumn), QStringLiteral("/data/row-%1").arg(row));
        QCOMPARE(f.cell(row, DataEntryModel::TypeColumn), QStringLiteral("file"));
        QCOMPARE(f.model()->recordId(row), 1000 + row);
        // One before the first row and one past the last: neither has a record, and both give -1.
        QCOMPARE(f.model()->recordId(-1), -1);
        QCOMPARE(f.model()->recordId(f.model()->rowCount()), -1);
        // Page 1 was fetched on opening as well, hence contains and not an exact comparison.
        QVERIFY(f.requestedPages().contains(page));
    }

    void onlyTheTypeDirectoryReadsFolder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("directory") << int(v1::RECORD_TYPE_DIRECTORY) << "folder";
        // A virtual directory and the archives pass the folders filter, yet this column calls them
        // files.
        QTest::newRow("virtual directory") << int(v1::RECORD_TYPE_VIRTUAL_DIRECTORY) << "file";
        QTest::newRow("archive") << int(v1::RECORD_TYPE_ARCHIVE) << "file";
        QTest::newRow("virtual archive") << int(v1::RECORD_TYPE_VIRTUAL_ARCHIVE) << "file";
        QTest::newRow("file") << int(v1::RECORD_TYPE_FILE) << "file";
        QTest::newRow("virtual file") << int(v1::RECORD_TYPE_VIRTUAL_FILE) << "file";
        // A number outside the known types falls back to the same text as a file.
        QTest::newRow("unknown") << 99 << "file";
    }

    void onlyTheTypeDirectoryReadsFolder()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        DataEntryFixture f;
        // Every generated record gets the type under test, so row 0 is enough to look at.
        f.fake().setPageSource(generatedPages(250, v1::RecordType(type)));
        QVERIFY(f.open());
        QCOMPARE(f.cell(0, DataEntryModel::TypeColumn), text);
    }

    void onlyThePagesOnScreenAreFetched()
    {
        // 5000 rows make 50 pages, far more than can be on screen together.
        DataEntryFixture f(5000);
        QVERIFY(f.open());
        QCOMPARE(f.model()->shownPages(), QList<int>{1});
        QCOMPARE(f.requestedPages(), QList<int>{1});

        // Rows 2,480 to 2,509 lie across pages 25 and 26.
        QVERIFY(f.scrollTo(2480));
        QCOMPARE(f.model()->shownPages(), (QList<int>{25, 26}));
        // Two pages asked for together may reach the fake either way round.
        QCOMPARE(sorted(f.requestedPages()), (QList<int>{1, 25, 26}));
        // A page that leaves the screen gives up its provider, which keeps memory bounded by what
        // is shown and not by what has been scrolled past.
        QVERIFY(!f.container.contains(dataEntryProvider(1)));
        QCOMPARE(f.cell(2500, DataEntryModel::PathColumn), QStringLiteral("/data/row-2500"));

        QVERIFY(f.scrollTo(4990));
        // The view stops at the last row, 4999. Counting back from there, the rows on screen all
        // belong to page 50, which starts at 4900.
        QCOMPARE(f.model()->shownPages(), QList<int>{50});
        QTRY_VERIFY(!f.container.contains(dataEntryProvider(25)));
        QVERIFY(!f.container.contains(dataEntryProvider(26)));
        // A row whose page is off screen shows nothing and asks for nothing.
        QCOMPARE(f.cell(0, DataEntryModel::PathColumn), QString());

        // Back at the top, the page let go is fetched anew.
        QVERIFY(f.scrollTo(0));
        // Page 1 appears twice, once for the opening and once for the return; nothing in between
        // was fetched a second time.
        QCOMPARE(sorted(f.requestedPages()), (QList<int>{1, 1, 25, 26, 50}));
        QCOMPARE(f.cell(0, DataEntryModel::PathColumn), QStringLiteral("/data/row-0"));
        // Scrolling never counts again, since neither the filter nor the graph changed.
        QCOMPARE(f.fake().count("CountRecords"), 1);
    }

    void aPageIsEmptyWhileFetchingAndSaysWhyItFailed()
    {
        DataEntryFixture f;
        f.fake().setCallFailing("ListRecords", true);
        // This succeeds although the listing fails, because a page that ended in an error counts
        // as arrived.
        QVERIFY(f.open());
        // The error takes the place of the path in the page's first row. The type stays empty, and
        // the cell can't be edited, so the message can't be sent to the server as a value.
        QCOMPARE(f.cell(0, DataEntryModel::PathColumn), QStringLiteral("listing failing as scripted"));
        QCOMPARE(f.cell(0, DataEntryModel::TypeColumn), QString());
        QVERIFY(!(f.model()->flags(f.model()->index(0, 0)) & Qt::ItemIsEditable));

        f.fake().setCallFailing("ListRecords", false);
        // Makes the provider fetch again. The next line runs before any event is handled, so the
        // old error must vanish at once and not when the new rows come.
        f.container.invalidate(dataEntryProvider(1));
        QCOMPARE(f.cell(0, DataEntryModel::PathColumn), QString());
        QTRY_COMPARE(f.cell(0, DataEntryModel::PathColumn), QStringLiteral("/data/row-0"));
    }

    void rowsPastTheEndOfTheirPageShowNothing()
    {
        DataEntryFixture f;
        // The count promises more rows than the listing holds.
        f.fake().setCount(41);
        f.fake().setPageSource(generatedPages(25));
        QVERIFY(f.open());
        // 41 counted less the root gives 40 rows, though the listing ends after 25. Row 24 is the
        // last with content; 25 to 39 exist but stay blank.
        QCOMPARE(f.model()->rowCount(), 40);
        QCOMPARE(f.cell(24, DataEntryModel::PathColumn), QStringLiteral("/data/row-24"));
        QCOMPARE(f.cell(25, DataEntryModel::PathColumn), QString());
        QCOMPARE(f.cell(39, DataEntryModel::TypeColumn), QString());
    }

    void theTableSaysNothingWhileCountingAndWhyCountingFailed()
    {
        DataEntryFixture f;
        f.table = std::make_unique<DataEntryTable>(f.container);
        // The constructor has just started the count, and no event has been handled, so the table
        // can't show rows yet.
        QVERIFY(!f.table->showsRows());
        QCOMPARE(f.table->stateLabel()->text(), QString());
        QTRY_VERIFY(f.table->showsRows());

        // A second fixture has its own fake and container, so the failure scripted here does not
        // touch the first table.
        DataEntryFixture failing;
        failing.fake().setCallFailing("CountRecords", true);
        failing.table = std::make_unique<DataEntryTable>(failing.container);
        failing.table->show();
        // The error text replaces the rows, unlike a failed page, whose message appears within the
        // table.
        QTRY_COMPARE(failing.table->stateLabel()->text(), QStringLiteral("counting failing as scripted"));
        QVERIFY(!failing.table->showsRows());
        QCOMPARE(failing.model()->rowCount(), 0);
        // Without a count there are no rows on screen, hence no page to ask for.
        QCOMPARE(failing.fake().count("ListRecords"), 0);
    }

    void theHeaderNamesTheColumnsAtTheirWidths()
    {
        DataEntryFixture f;
        // The second path has two levels; its header is the name of the last one.
        f.fieldpaths()->confirmSelection({inputName, lastWriteTime});
        QVERIFY(f.open());
        QStringList titles;
        QList<int> widths;
        for (int column = 0; column < f.model()->columnCount(); ++column) {
            titles.append(f.model()->headerData(column, Qt::Horizontal).toString());
            widths.append(f.view()->horizontalHeader()->sectionSize(column));
        }
        QCOMPARE(titles, (QStringList{"Type", "Path", "input_name", "LastWriteTime"}));
        // 50 for the type, 400 for the path and 200 for each field column.
        QCOMPARE(widths, (QList<int>{50, 400, 200, 200}));
        // Table column 3 is the second field, because the two fixed columns come first: 3 - 2 = 1.
        QCOMPARE(f.cell(3, 3), QStringLiteral("r3c1"));
    }

    void theModelIsAValidTable()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName});
        // Built by hand and not by open(), so that the tester is attached before the count and the
        // rows arrive and can watch those changes.
        f.table = std::make_unique<DataEntryTable>(f.container);
        QAbstractItemModelTester tester(f.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.table->resize(900, 600);
        f.table->show();
        QTRY_VERIFY(f.rowsArrived());
        // Replaces the columns while rows are shown, so the tester checks the change of the column
        // count as well.
        f.fieldpaths()->confirmSelection({inputName, outputName});
        QTRY_VERIFY(f.rowsArrived());
        QCOMPARE(f.model()->columnCount(), 4);
    }

    void everyChangeOfACellSendsItsText_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("sent");
        const int back = Qt::Key_Backspace;
        // Each keystroke sends the whole text of the cell, not the difference. Emptying the cell
        // sends an empty text; it is not skipped.
        QTest::newRow("type two, delete two") << QString() << QList<int>{Qt::Key_A, Qt::Key_B, back, back}
                                              << QStringList{"a", "ab", "a", ""};
        // A box opens with its text selected, as Qt's editors do.
        QTest::newRow("replace a value") << "r0c0" << QList<int>{Qt::Key_X} << QStringList{"x"};
        // The End key drops the initial selection, so the new character is added to the old text.
        QTest::newRow("append to a value") << "r0c0" << QList<int>{Qt::Key_End, Qt::Key_X} << QStringList{"r0c0x"};
        QTest::newRow("delete from a value") << "r0c0" << QList<int>{Qt::Key_End, back, back}
                                             << QStringList{"r0c", "r0"};
        // The key leaves the text as it was, and no change means no request.
        QTest::newRow("backspace in an empty box") << QString() << QList<int>{back} << QStringList{};
    }

    void writesReachTheServerInTheOrderTheyWereMade()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({outputName});
        QVERIFY(f.open());
        // Side by side, the server's handler threads could take these in any
        // order and keep an older text than the last one typed.
        QStringList typed;
        for (int n = 1; n <= 40; ++n) {
            typed.append(QString::number(n));
            // Called directly for a made-up record 7, so no cell or editor takes part. Each call
            // waits for the one before it, and the fake must see 1 to 40 in sequence.
            f.fieldpaths()->putValue(7, 0, typed.last());
        }
        QTRY_COMPARE(f.sentValues(), typed);
    }

    void everyChangeOfACellSendsItsText()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, sent);
        DataEntryFixture f;
        if (start.isEmpty()) {
            // A record that lacks the field: its cell starts empty.
            f.fake().setPageSource([](const v1::ListRecordsRequest &request) {
                // Clears the value but keeps the entry, so the second column's value stays at its
                // position.
                v1::ListRecordsResponse root = generatedPages(250)(request);
                for (auto &child : *root.mutable_children())
                    child.mutable_fields(0)->Clear();
                return root;
            });
        }
        // Must come before open(): the page source above reaches for the first field of every row,
        // so each listing has to request at least one.
        f.fieldpaths()->confirmSelection({outputName, secondAlgorithm});
        QVERIFY(f.open());
        // The first field column shows outputName. The second chosen column is there to catch a
        // value written to the wrong path.
        const QModelIndex cell = f.model()->index(0, DataEntryModel::FirstFieldColumn);
        QCOMPARE(cell.data().toString(), start);
        QVERIFY(f.type(cell, keys));
        QTRY_COMPARE(f.sentValues(), sent);
        for (const auto &request : f.fake().requests<v1::UpdateFieldRequest>("UpdateField")) {
            // Row 0 has id 1000 in the generated pages.
            QCOMPARE(request.id(), 1000);
            // An edit replaces the stored value, so overwrite must be set with each request.
            QVERIFY(request.overwrite());
            QCOMPARE(request.path().entries_size(), 1);
            QCOMPARE(request.path().entries(0).name(), "output_name");
            QCOMPARE(request.field().namespace_(), "orvane");
            QCOMPARE(request.field().name(), "output_name");
        }
        // The cell shows the last text sent, without waiting for the page to be fetched again.
        QCOMPARE(cell.data().toString(), sent.isEmpty() ? start : sent.last());
    }

    void anUnchangedTextSendsNothing()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName, secondAlgorithm});
        QVERIFY(f.open());
        DataEntryModel *model = f.model();
        const QModelIndex first = model->index(2, DataEntryModel::FirstFieldColumn);
        const QModelIndex second = model->index(2, DataEntryModel::FirstFieldColumn + 1);
        // The fetched text itself. setData() accepts it but sends nothing.
        QVERIFY(model->setData(first, QStringLiteral("r2c0")));
        // The first real change, and the one request this cell makes. The same text again, on the
        // next line, compares equal to what was last sent.
        QVERIFY(model->setData(first, QStringLiteral("new")));
        QVERIFY(model->setData(first, QStringLiteral("new")));
        // The last sent text is the cell's own: the neighbour still starts
        // from what was fetched.
        QVERIFY(model->setData(second, QStringLiteral("new")));
        // Back to the fetched text, yet a change against the "new" sent just before, so it must be
        // sent or the server would keep "new".
        QVERIFY(model->setData(second, QStringLiteral("r2c1")));
        // One request for the first cell and two for its neighbour.
        QTRY_COMPARE(f.fake().count("UpdateField"), 3);
        // Calls close together may reach the fake's handlers either way round.
        QMap<QString, QStringList> sentByField;
        for (const auto &request : f.fake().requests<v1::UpdateFieldRequest>("UpdateField")) {
            // The two-level path is the second algorithm, under checksum 1; the one-level path is
            // the input name with index 0.
            QCOMPARE(request.path().entries(0).index(), request.path().entries_size() == 2 ? 1 : 0);
            sentByField[QString::fromStdString(request.field().name())].append(
                QString::fromStdString(request.field().value()));
        }
        for (QStringList &values : sentByField)
            values.sort();
        // QMap returns its keys sorted, so this order does not depend on arrival.
        QCOMPARE(sentByField.keys(), (QStringList{"algorithm", "input_name"}));
        QCOMPARE(sentByField["input_name"], QStringList{"new"});
        QCOMPARE(sentByField["algorithm"], (QStringList{"new", "r2c1"}));
        // Neither the type nor the path is a field.
        QVERIFY(!model->setData(model->index(2, DataEntryModel::PathColumn), QStringLiteral("x")));
    }

    void aNameEditRefreshesTheTreeThatShowsIt_data()
    {
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("refetched");
        // A tree shows one kind of name: the output graph the output names, the input graph the
        // input names. The edit reloads the tree concerned and leaves the other alone.
        QTest::newRow("output name") << "orvane" << "output_name" << QList<int>{v1::GRAPH_TYPE_OUTPUT};
        QTest::newRow("input name") << "orvane" << "input_name" << QList<int>{v1::GRAPH_TYPE_INPUT};
        // The namespace has to match as well as the name.
        QTest::newRow("another namespace") << "mine" << "input_name" << QList<int>{};
        QTest::newRow("another field") << "orvane" << "algorithm" << QList<int>{};
    }

    void aNameEditRefreshesTheTreeThatShowsIt()
    {
        QFETCH(QString, nameSpace);
        QFETCH(QString, name);
        QFETCH(QList<int>, refetched);
        DataEntryFixture f;
        QVERIFY(f.openPage());
        Fieldpaths *fieldpaths = f.fieldpaths();
        // The tested name is the last entry of a nested path. That entry decides about the
        // refresh, whatever its parent is called.
        fieldpaths->confirmSelection({{{"orvane", "checksum", 1}, {nameSpace, name, 2}}});
        bool answered = false;
        // The callback runs when the write has been answered, which gives the test a point to wait
        // for.
        fieldpaths->putValue(42, 0, QStringLiteral("renamed"), [&answered] { answered = true; });
        QTRY_VERIFY(answered);
        QList<int> graphs;
        QTRY_COMPARE(f.fake().count("ListRecords"), int(refetched.size()));
        for (const auto &request : f.fake().requests<v1::ListRecordsRequest>("ListRecords"))
            graphs.append(request.graph());
        QCOMPARE(graphs, refetched);
        // The listing leaves after the update, so it holds the new name.
        QCOMPARE(QString::fromStdString(f.fake().methods().at(0)), QStringLiteral("UpdateField"));
        const auto update = f.fake().requests<v1::UpdateFieldRequest>("UpdateField").at(0);
        QCOMPARE(update.id(), 42);
        QVERIFY(update.overwrite());
        QCOMPARE(update.path().entries_size(), 2);
        QCOMPARE(update.path().entries(0).index(), 1);
        // The leaf's index 2 counts over the whole record, while the server counts among siblings.
        // It is left out, and the first entry alone picks the occurrence.
        QVERIFY(!update.path().entries(1).has_index());
        QCOMPARE(QString::fromStdString(update.field().namespace_()), nameSpace);
        QCOMPARE(QString::fromStdString(update.field().name()), name);
        QCOMPARE(update.field().value(), "renamed");
    }

    void aColumnWithoutPathWritesNothing()
    {
        DataEntryFixture f;
        Fieldpaths *fieldpaths = f.fieldpaths();
        bool answered = false;
        // Nothing has been chosen yet, so even column 0 has no path.
        fieldpaths->putValue(42, 0, QStringLiteral("lost"), [&answered] { answered = true; });
        // Column 0 is valid and column 1 is an empty path. Of the three calls that follow, two are
        // out of range, -1 and 2, and one meets the empty path.
        fieldpaths->confirmSelection({inputName, NodePath{}});
        fieldpaths->putValue(42, -1, QStringLiteral("lost"), [&answered] { answered = true; });
        fieldpaths->putValue(42, 2, QStringLiteral("lost"), [&answered] { answered = true; });
        fieldpaths->putValue(42, 1, QStringLiteral("lost"), [&answered] { answered = true; });
        bool kept = false;
        // Writes wait for one another, so once this last one is answered, any earlier one would
        // have been sent too.
        fieldpaths->putValue(42, 0, QStringLiteral("kept"), [&kept] { kept = true; });
        QTRY_VERIFY(kept);
        // A write that is dropped does not call back, so a caller must not rely on the callback
        // for such a column.
        QVERIFY(!answered);
        QCOMPARE(f.sentValues(), QStringList{"kept"});
    }

    void aFailedUpdateIsNotReported()
    {
        DataEntryFixture f;
        f.fake().setCallFailing("UpdateField", true);
        f.fieldpaths()->confirmSelection({inputName});
        QVERIFY(f.open());
        const QModelIndex cell = f.model()->index(1, DataEntryModel::FirstFieldColumn);
        // setData() accepts the text before the server has answered, so a failing update does not
        // change its result.
        QVERIFY(f.model()->setData(cell, QStringLiteral("x")));
        QTRY_COMPARE(f.fake().count("UpdateField"), 1);
        QVERIFY(f.table->showsRows());
        // The failure changes nothing on screen: the rows stay and the cell keeps the typed text.
        QCOMPARE(cell.data().toString(), QStringLiteral("x"));
    }

    void theColumnSetStartsAsNoneAndRoundTrips_data()
    {
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("empty") << Selection{} << QStringList{};
        QTest::newRow("one top-level node") << Selection{inputName} << QStringList{"input_name"};
        QTest::newRow("two nested, in order") << Selection{secondAlgorithm, lastWriteTime}
                                              << QStringList{"algorithm", "LastWriteTime"};
        // The same node may be chosen twice and then makes two columns.
        QTest::newRow("one node twice") << Selection{secondChecksum, secondChecksum}
                                        << QStringList{"checksum", "checksum"};
        // An empty namespace and an index other than 0 must both survive the way into field paths
        // and back.
        QTest::newRow("an empty namespace") << Selection{{{"", "note", 3}}} << QStringList{"note"};
    }

    void theColumnSetStartsAsNoneAndRoundTrips()
    {
        QFETCH(Selection, selection);
        QFETCH(QStringList, titles);
        DataEntryFixture f;
        Fieldpaths *fieldpaths = f.fieldpaths();
        // Before any choice the value is absent, not an empty list. The reading methods treat that
        // like no columns at all.
        QVERIFY(!fieldpaths->value().has_value());
        QVERIFY(fieldpaths->asTitles().isEmpty());
        QVERIFY(fieldpaths->asSelection().isEmpty());
        QVERIFY(!fieldpaths->nth(0));

        fieldpaths->confirmSelection(selection);
        // Holds for the empty selection too: from now on a choice exists.
        QVERIFY(fieldpaths->value().has_value());
        QCOMPARE(fieldpaths->value()->size(), selection.size());
        QCOMPARE(fieldpaths->asSelection(), selection);
        QCOMPARE(fieldpaths->asTitles(), titles);
        // A position outside the list, on either side, gives no path, which is how a write to such
        // a column finds nothing to send.
        QVERIFY(!fieldpaths->nth(-1));
        QVERIFY(!fieldpaths->nth(int(selection.size())));
        if (!selection.isEmpty()) {
            const v1::FieldPath last = *fieldpaths->nth(int(selection.size()) - 1);
            QCOMPARE(last.entries_size(), int(selection.last().size()));
            // The namespace is set even where it is empty, as in the "note" row, so it is sent
            // explicitly and not left out.
            QVERIFY(last.entries(0).has_namespace_());
        }
    }

    void aNewColumnSetFetchesThePagesButNotTheCount()
    {
        DataEntryFixture f;
        QVERIFY(f.open());
        f.fake().clear();
        f.fieldpaths()->confirmSelection({inputName});
        // The new column is there at once, before the pages have been fetched again to fill it.
        QCOMPARE(f.model()->columnCount(), 3);
        QTRY_VERIFY(f.rowsArrived());
        QCOMPARE(f.cell(0, 2), QStringLiteral("r0c0"));
        // Columns change what a row shows but not how many rows there are, so the count is kept
        // and one listing is enough.
        QCOMPARE(f.fake().methods(), std::vector<std::string>{"ListRecords"});
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].fields_size(), 1);
    }

    void aNewFilterFetchesTheCountAndThePagesOnce()
    {
        DataEntryFixture f;
        QVERIFY(f.open());
        f.fake().clear();
        f.fake().setCount(12);
        f.container.read(queryStringProvider)->set(QStringLiteral("Extension=txt"));
        // The old rows belong to another filter and are hidden as soon as the query changes, not
        // when the new count arrives.
        QVERIFY(!f.table->showsRows());
        QTRY_VERIFY(f.table->showsRows() && f.rowsArrived());
        // All 12 are rows: with a query the root is not in the count.
        QCOMPARE(f.model()->rowCount(), 12);
        QCOMPARE(f.fake().count("CountRecords"), 1);
        // The page is listed once. Listing it on the query change and again after the count would
        // show up here as two entries.
        QCOMPARE(f.requestedPages(), QList<int>{1});
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].query(), "Extension=txt");
    }

    void leavingThePageDropsTheRowsButKeepsColumnsAndFilter()
    {
        DataEntryFixture f;
        HomePage home(f.container);
        home.resize(1000, 700);
        home.show();
        // Columns and filter are set in the container before the page exists, and must outlast two
        // instances of it.
        f.fieldpaths()->confirmSelection({inputName});
        f.container.read(recordTypesProvider)->set(1);
        home.navigation()->button(2)->click();
        auto *page = qobject_cast<DataEntryPage *>(home.body());
        QVERIFY(page);
        QTRY_COMPARE(f.fake().count("CountRecords"), 1);
        QTRY_VERIFY(page->table()->showsRows());
        QTRY_VERIFY(f.container.contains(dataEntryProvider(1)));

        home.navigation()->button(0)->click();
        // Leaving the page drops the count at once; the rows' provider may take a turn of the
        // event loop, so it is polled.
        QVERIFY(!f.container.contains(countEntriesProvider));
        QTRY_VERIFY(!f.container.contains(dataEntryProvider(1)));

        f.fake().clear();
        home.navigation()->button(2)->click();
        // The pointer is fetched again because the earlier page was destroyed when the workspace
        // took its place.
        page = qobject_cast<DataEntryPage *>(home.body());
        QTRY_VERIFY(page->table()->showsRows());
        // requestedPages() skips the listings of the workspace's trees, which carry no page
        // number.
        QTRY_COMPARE(f.requestedPages(), QList<int>{1});
        QCOMPARE(f.fake().count("CountRecords"), 1);
        const auto listing = f.pageRequests()[0];
        QCOMPARE(listing.fields_size(), 1);
        // Two types, file and virtual file: the choice of files only is still in force.
        QCOMPARE(listing.typs_size(), 2);
        // Column 2 is the first one after type and path.
        QCOMPARE(page->table()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("input_name"));
    }

    void theCommandBarOpensBothDialogs()
    {
        DataEntryFixture f;
        DataEntryPage page(f.container);
        page.show();
        DataEntryCommandBar *bar = page.commandBar();
        QStringList texts;
        for (QAction *action : bar->toolBar()->actions())
            texts.append(action->text());
        QCOMPARE(texts, (QStringList{"Filter", "Choose fields"}));
        QCOMPARE(bar->item("Filter")->toolTip(), QStringLiteral("Choose a subset of records"));
        QCOMPARE(bar->item("Choose fields")->toolTip(), QStringLiteral("Define metadata columns"));
        QVERIFY(!bar->item("Filter")->icon().isNull());

        bar->item("Filter")->trigger();
        // The dialog is found as a child of the page. trigger() has already returned, so the
        // dialog does not block its caller although it is modal.
        auto *filter = page.findChild<FilterSelection *>();
        QVERIFY(filter);
        QVERIFY(filter->isModal());
        filter->cancelButton()->click();
        // Polled because the closed dialog is deleted a little later, from the event loop.
        QTRY_VERIFY(!page.findChild<FilterSelection *>());

        bar->item("Choose fields")->trigger();
        auto *schema = page.findChild<SchemaDetails *>();
        QVERIFY(schema);
        QVERIFY(schema->isModal());
        QTRY_VERIFY(schema->isLoaded());
        // The schema is fetched like any other record, under id 0.
        QCOMPARE(f.fake().requests<v1::GetRecordRequest>("GetRecord").at(0).id(), 0);
    }

    void theFilterDialogOffersItsChoices()
    {
        DataEntryFixture f;
        FilterSelection dialog(f.container);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Filter list"));
        QVERIFY(dialog.maximumWidth() <= 300);
        QVERIFY(dialog.maximumHeight() <= 350);
        QCOMPARE(itemTexts(dialog.graphBox()), (QStringList{"Input Graph", "Output Graph"}));
        QCOMPARE(itemTexts(dialog.typesBox()), (QStringList{"Files and folders", "Files only", "Folders only"}));
        QCOMPARE(dialog.queryBox()->placeholderText(), QStringLiteral("E.g. Extension=jpg"));
        QStringList labels;
        // Direct children alone, so labels inside nested widgets can't slip into the list.
        for (const QLabel *label : dialog.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            labels.append(label->text());
        QCOMPARE(labels, (QStringList{"Graph", "Record Types", "Query"}));
        QCOMPARE(dialog.confirmButton()->text(), QStringLiteral("Confirm"));
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog.graphBox()->currentText(), QStringLiteral("Input Graph"));
        QCOMPARE(dialog.typesBox()->currentText(), QStringLiteral("Files and folders"));
        QCOMPARE(dialog.queryBox()->text(), QString());
    }

    void confirmingTheDefaultsChangesNothing()
    {
        DataEntryFixture f;
        QVERIFY(f.open());
        f.fake().clear();
        FilterSelection dialog(f.container);
        // The dialog is never shown; click() works on a hidden button as long as it is enabled.
        dialog.confirmButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.resultText(), std::optional<QString>(QStringLiteral("Confirmed")));
        // A changed filter would have started counting at once.
        QVERIFY(!f.model()->count().isLoading());
        QVERIFY(!f.container.find(dataEntryProvider(1))->value().isLoading());
        QCOMPARE(f.container.read(graphTypProvider)->value(), v1::GRAPH_TYPE_INPUT);
        // No restriction is stored as an absent list. Confirming the first choice must not turn it
        // into a list naming every type, which would compare as a changed filter.
        QVERIFY(!f.container.read(recordTypesProvider)->value());
        QVERIFY(!f.container.read(queryStringProvider)->value());
    }

    void reopeningShowsTheConfirmedChoice_data()
    {
        QTest::addColumn<int>("graph");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("query");
        QTest::addColumn<Types>("types");
        QTest::newRow("files only") << 0 << 1 << QString()
                                    << Types{v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_VIRTUAL_FILE};
        QTest::newRow("folders only, output graph, a query")
            << 1 << 2 << "Extension=jpg"
            << Types{v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::RECORD_TYPE_ARCHIVE,
                     v1::RECORD_TYPE_VIRTUAL_ARCHIVE};
        // Starts from files only, set at the top of the test, so it shows that this choice takes
        // an existing restriction away.
        QTest::newRow("back to files and folders") << 0 << 0 << QString() << Types{};
    }

    void reopeningShowsTheConfirmedChoice()
    {
        QFETCH(int, graph);
        QFETCH(int, choice);
        QFETCH(QString, query);
        QFETCH(Types, types);
        DataEntryFixture f;
        f.container.read(recordTypesProvider)->set(1);
        {
            // The scope destroys the first dialog. What the second one shows can thus come from
            // the container alone, not from leftover widgets.
            FilterSelection dialog(f.container);
            dialog.graphBox()->setCurrentIndex(graph);
            dialog.typesBox()->setCurrentIndex(choice);
            QTest::keyClicks(dialog.queryBox(), query);
            dialog.confirmButton()->click();
        }
        const auto &stored = f.container.read(recordTypesProvider)->value();
        QCOMPARE(stored.has_value(), !types.isEmpty());
        QCOMPARE(typeNumbers(stored.value_or(QList<v1::RecordType>{})), typeNumbers(types));
        QCOMPARE(f.container.read(recordTypesProvider)->asInt(), choice);
        // The box counts from 0 and the graph types from 1, so the dialog has to translate: index
        // 0 is graph 1 and index 1 is graph 2.
        QCOMPARE(int(f.container.read(graphTypProvider)->value()), graph == 0 ? 1 : 2);
        // An empty query box is stored as no query.
        QCOMPARE(f.container.read(queryStringProvider)->value(),
                 query.isEmpty() ? std::nullopt : std::optional<QString>(query));
        FilterSelection again(f.container);
        QCOMPARE(again.graphBox()->currentIndex(), graph);
        QCOMPARE(again.typesBox()->currentIndex(), choice);
        QCOMPARE(again.queryBox()->text(), query);
    }

    void cancellingKeepsTheFilter()
    {
        DataEntryFixture f;
        f.container.read(queryStringProvider)->set(QStringLiteral("Extension=txt"));
        QVERIFY(f.open());
        f.fake().clear();
        FilterSelection dialog(f.container);
        dialog.show();
        // All three inputs are changed, yet they stay in the widgets until the dialog is
        // confirmed.
        dialog.graphBox()->setCurrentIndex(1);
        dialog.typesBox()->setCurrentIndex(2);
        dialog.queryBox()->clear();
        dialog.cancelButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // A cancelled dialog still leaves a text for its opener; the result code is what separates
        // it from a confirmed one.
        QCOMPARE(dialog.resultText(), std::optional<QString>(QStringLiteral("Cancelled")));
        QCOMPARE(f.container.read(graphTypProvider)->value(), v1::GRAPH_TYPE_INPUT);
        QVERIFY(!f.container.read(recordTypesProvider)->value());
        QCOMPARE(f.container.read(queryStringProvider)->value(), QStringLiteral("Extension=txt"));
        // A filter that had changed, even for a moment, would have started a new count.
        QVERIFY(!f.model()->count().isLoading());
    }

    void clearingTheQueryRemovesIt()
    {
        DataEntryFixture f;
        f.container.read(queryStringProvider)->set(QStringLiteral("Extension=txt"));
        QVERIFY(f.open());
        f.fake().clear();
        FilterSelection dialog(f.container);
        QCOMPARE(dialog.queryBox()->text(), QStringLiteral("Extension=txt"));
        QTest::keyClicks(dialog.queryBox(), "x");
        dialog.queryBox()->selectAll();
        QTest::keyClick(dialog.queryBox(), Qt::Key_Delete);
        dialog.confirmButton()->click();
        // Absent, not an empty string: an empty query must not reach the server as a filter.
        QVERIFY(!f.container.read(queryStringProvider)->value());
        QTRY_COMPARE(f.fake().count("CountRecords"), 1);
        // Both requests, the count and the listing, are made anew without the field.
        QVERIFY(!f.fake().requests<v1::CountRecordsRequest>("CountRecords")[0].has_query());
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(!f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].has_query());
    }

    void recordTypesStandForTheDialogsChoices_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("includesRoot");
        // Starts from folders only, so choosing 0 has to remove a list that was there.
        QTest::newRow("files and folders") << 2 << 0 << 0 << true;
        QTest::newRow("files only") << 0 << 1 << 1 << false;
        QTest::newRow("folders only") << 1 << 2 << 2 << false;
        // A number outside 0 to 2 is ignored, and the earlier choice stays in force.
        QTest::newRow("an unknown choice keeps files only") << 1 << 3 << 1 << false;
        // The same for a negative number; here the earlier state is no restriction, which
        // therefore keeps the root in the count.
        QTest::newRow("a negative choice keeps none") << 0 << -1 << 0 << true;
    }

    void recordTypesStandForTheDialogsChoices()
    {
        QFETCH(int, before);
        QFETCH(int, choice);
        QFETCH(int, asInt);
        QFETCH(bool, includesRoot);
        DataEntryFixture f;
        RecordTypes *types = f.container.read(recordTypesProvider);
        types->set(before);
        types->set(choice);
        QCOMPARE(types->asInt(), asInt);
        QCOMPARE(types->includesRoot(), includesRoot);
    }

    void storedTypesReadAsTheChoiceTheyContain_data()
    {
        QTest::addColumn<Types>("types");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("includesRoot");
        // The list need not be one that the dialog produces: a plain directory anywhere in it
        // makes it read as folders only.
        QTest::newRow("a directory among others") << Types{v1::RECORD_TYPE_ARCHIVE, v1::RECORD_TYPE_DIRECTORY} << 2 << false;
        // Files are looked for first, so a list with both reads as files only, whatever the order.
        QTest::newRow("a file wins over a directory") << Types{v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_FILE} << 1
                                                      << false;
        // Neither a plain file nor a plain directory is in the list, so it reads as 0 though it
        // does restrict. Hence includesRoot() can't be derived from asInt().
        QTest::newRow("virtual files alone") << Types{v1::RECORD_TYPE_VIRTUAL_FILE} << 0 << false;
        // The root counts when the list names it, as it does when there is no list.
        QTest::newRow("the root") << Types{v1::RECORD_TYPE_ROOT} << 0 << true;
        // An empty list is not the same as none: it does not include the root.
        QTest::newRow("an empty list") << Types{} << 0 << false;
    }

    void storedTypesReadAsTheChoiceTheyContain()
    {
        QFETCH(Types, types);
        QFETCH(int, asInt);
        QFETCH(bool, includesRoot);
        DataEntryFixture f;
        RecordTypes *stored = f.container.read(recordTypesProvider);
        QList<v1::RecordType> list;
        for (int type : types)
            list.append(v1::RecordType(type));
        // This call stores a list as it is; the one taking a number translates a choice of the
        // dialog.
        stored->set(std::optional(list));
        QCOMPARE(stored->asInt(), asInt);
        QCOMPARE(stored->includesRoot(), includesRoot);
    }

    void theWorkingSelectionChangesOnlyByTheToggledPath_data()
    {
        QTest::addColumn<Selection>("start");
        QTest::addColumn<int>("state");
        QTest::addColumn<NodePath>("path");
        QTest::addColumn<Selection>("expected");
        // A ticked path goes to the end, so the columns appear in the order they were ticked.
        QTest::newRow("tick appends") << Selection{inputName} << int(Qt::Checked) << secondAlgorithm
                                      << Selection{inputName, secondAlgorithm};
        QTest::newRow("untick removes") << Selection{inputName, secondAlgorithm} << int(Qt::Unchecked) << inputName
                                        << Selection{secondAlgorithm};
        // Anything short of fully checked counts as unticked.
        QTest::newRow("partly ticked removes") << Selection{inputName, secondChecksum} << int(Qt::PartiallyChecked)
                                               << secondChecksum << Selection{inputName};
        QTest::newRow("untick of a path not chosen") << Selection{inputName, secondChecksum} << int(Qt::Unchecked)
                                                     << secondAlgorithm << Selection{inputName, secondChecksum};
        // Paths are compared with their indexes: the names agree, but 0 and 1 differ, so the first
        // algorithm stays.
        QTest::newRow("the same names at another index") << Selection{firstAlgorithm} << int(Qt::Unchecked)
                                                         << secondAlgorithm << Selection{firstAlgorithm};
        // A path has to match as a whole; sharing the first entry is not enough.
        QTest::newRow("a parent is not its child") << Selection{secondAlgorithm} << int(Qt::Unchecked)
                                                   << secondChecksum << Selection{secondAlgorithm};
        // One removal takes one entry. The second inputName stays and keeps its place after
        // lastWriteTime.
        QTest::newRow("only the first of twins goes")
            << Selection{inputName, lastWriteTime, inputName} << int(Qt::Unchecked) << inputName
            << Selection{lastWriteTime, inputName};
    }

    void theWorkingSelectionChangesOnlyByTheToggledPath()
    {
        QFETCH(Selection, start);
        QFETCH(int, state);
        QFETCH(NodePath, path);
        QFETCH(Selection, expected);
        SchemaSelection selection(start);
        QCOMPARE(selection.isSelected(path), start.contains(path));
        selection.selectionChanged(Qt::CheckState(state), path);
        QCOMPARE(selection.paths(), expected);
        // Works like indexOf() on the list: the position of the first match, or -1 where the path
        // is not chosen.
        QCOMPARE(selection.indexSelected(path), int(expected.indexOf(path)));
    }

    void theSchemaDialogTicksTheChosenColumns()
    {
        DataEntryFixture f;
        // Chosen in another order than the schema's, which must make no difference to what is
        // ticked.
        f.fieldpaths()->confirmSelection({secondAlgorithm, inputName});
        SchemaDetails dialog(f.container);
        dialog.show();
        QTRY_VERIFY(dialog.isLoaded());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Schema"));
        const MetadataTreeModel *model = dialog.schemaModel();
        QCOMPARE(model->indexOf(secondAlgorithm).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model->indexOf(inputName).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        for (const NodePath &other : {firstAlgorithm, secondChecksum, outputName, lastWriteTime}) {
            // Needed before the comparison: an invalid index gives no data, which converts to 0,
            // the value of Qt::Unchecked, and would pass.
            QVERIFY(model->indexOf(other).isValid());
            // The list includes the parent of a ticked node. A parent shows its own state alone,
            // never a partial tick for its children.
            QCOMPARE(model->indexOf(other).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        }
        QCOMPARE(dialog.confirmButton()->text(), QStringLiteral("Confirm selection"));
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel selection"));
        QVERIFY(dialog.confirmButton()->geometry().center().x() < dialog.cancelButton()->geometry().center().x());
    }

    void confirmingGivesTheKeptColumnsFirstThenTheTickedOnes()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName, secondAlgorithm});
        SchemaDetails dialog(f.container);
        // High enough to show the whole tree, so each box clicked below lies inside the viewport.
        dialog.resize(500, 900);
        dialog.show();
        QTRY_VERIFY(dialog.isLoaded());
        MetadataTreeModel *model = dialog.schemaModel();
        MetadataTreeView *view = dialog.schemaView();

        // The user clicks the check boxes, which sit beside the item widgets.
        const auto click = [view](const QModelIndex &index) {
            const QRect box = view->checkRect(index);
            // A QVERIFY inside a lambda marks the test as failed but leaves the lambda alone; the
            // slot itself carries on.
            QVERIFY(!box.isEmpty());
            // An item widget lying over the box would take the click, and the view would never see
            // it.
            QVERIFY(!view->indexWidget(index)->geometry().intersects(box));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
        };
        click(model->indexOf(inputName));
        QCOMPARE(model->indexOf(inputName).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        click(model->indexOf(lastWriteTime));
        QCOMPARE(model->indexOf(lastWriteTime).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Starting from inputName and secondAlgorithm, the first click removes inputName and the
        // second appends lastWriteTime.
        QCOMPARE(dialog.selection().paths(), (Selection{secondAlgorithm, lastWriteTime}));
        // Invoking an item elsewhere than on its box changes nothing.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->indexOf(outputName)).center());
        QCOMPARE(model->indexOf(outputName).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(dialog.selection().paths(), (Selection{secondAlgorithm, lastWriteTime}));
        // The dialog works on a copy; the table's columns stay as they were until the choice is
        // confirmed.
        QCOMPARE(f.fieldpaths()->asSelection(), (Selection{inputName, secondAlgorithm}));

        dialog.confirmButton()->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.resultText(), std::optional<QString>(QStringLiteral("User canceled dialog")));
        QCOMPARE(f.fieldpaths()->asSelection(), (Selection{secondAlgorithm, lastWriteTime}));
        QCOMPARE(f.fieldpaths()->asTitles(), (QStringList{"algorithm", "LastWriteTime"}));
    }

    void tickingAParentChoosesTheParentAlone()
    {
        DataEntryFixture f;
        SchemaDetails dialog(f.container);
        // The dialog loads without being shown, since fetching starts with its construction.
        QTRY_VERIFY(dialog.isLoaded());
        MetadataTreeModel *model = dialog.schemaModel();
        // Ticks through the model, the way a click on the box ends up too, so no layout is needed.
        QVERIFY(model->setData(model->indexOf(secondChecksum), Qt::Checked, Qt::CheckStateRole));
        // A tick does not spread to the children; each node is a column of its own.
        QCOMPARE(model->indexOf(secondAlgorithm).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Unticking a child that was never ticked is accepted and must leave the chosen parent in
        // place.
        QVERIFY(model->setData(model->indexOf(secondAlgorithm), Qt::Unchecked, Qt::CheckStateRole));
        dialog.confirmButton()->click();
        QCOMPARE(f.fieldpaths()->asSelection(), Selection{secondChecksum});
    }

    void cancellingOrEscapingKeepsTheColumns_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel selection") << false;
        QTest::newRow("Escape") << true;
    }

    void cancellingOrEscapingKeepsTheColumns()
    {
        QFETCH(bool, escape);
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName});
        SchemaDetails dialog(f.container);
        dialog.show();
        QTRY_VERIFY(dialog.isLoaded());
        MetadataTreeModel *model = dialog.schemaModel();
        // One tick taken away and one added, so a dialog that wrote through at once would change
        // the columns in two ways.
        model->setData(model->indexOf(inputName), Qt::Unchecked, Qt::CheckStateRole);
        model->setData(model->indexOf(outputName), Qt::Checked, Qt::CheckStateRole);
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.cancelButton()->click();
        QVERIFY(!dialog.isVisible());
        // Escape closes the dialog without leaving any text, so the opener must expect an absent
        // one.
        QCOMPARE(dialog.resultText(),
                 escape ? std::nullopt : std::optional<QString>(QStringLiteral("User canceled dialog")));
        QCOMPARE(f.fieldpaths()->asSelection(), Selection{inputName});
    }

    void theSchemaDialogSaysWhileLoadingAndWhenFailed()
    {
        DataEntryFixture f;
        {
            SchemaDetails dialog(f.container);
            dialog.show();
            // No event has been handled yet, so the reply can't have come and the loading text
            // must be up.
            QCOMPARE(dialog.stateLabel()->text(), QStringLiteral("loading..."));
            QVERIFY(!dialog.isLoaded());
            // The buttons are made with the loaded content; before that the accessor gives null,
            // and the window has no title either.
            QVERIFY(!dialog.confirmButton());
            QCOMPARE(dialog.windowTitle(), QString());
            QTRY_VERIFY(dialog.isLoaded());
        }

        // Set after the first dialog is gone. The next one fetches the record afresh and so meets
        // this failure, not the earlier answer.
        f.fake().setCallFailing("GetRecord", true);
        f.fieldpaths()->confirmSelection({inputName});
        SchemaDetails dialog(f.container);
        dialog.show();
        QTRY_COMPARE(dialog.stateLabel()->text(), QStringLiteral("error: record failing as scripted"));
        QVERIFY(!dialog.isLoaded());
        QVERIFY(!dialog.confirmButton());
        // With nothing loaded there is nothing to confirm, so no button is offered and Escape is
        // the way out.
        QVERIFY(dialog.findChildren<QPushButton *>().isEmpty());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(f.fieldpaths()->asSelection(), Selection{inputName});
    }

    void theSchemaTreeIsNumberedOverTheWholeRecord()
    {
        DataEntryFixture f;
        SchemaDetails dialog(f.container);
        QTRY_VERIFY(dialog.isLoaded());
        const MetadataTreeModel *model = dialog.schemaModel();
        // Row 4 is the second of the two checksum nodes.
        const QModelIndex second = model->index(4, 0);
        QCOMPARE(model->nodePath(second), secondChecksum);
        // First child of the second checksum, and index 1: the counting goes on from the first
        // checksum's algorithm.
        QCOMPARE(model->nodePath(model->index(0, 0, second)), secondAlgorithm);
        // Second child of row 2. Its name occurs once in the record, so its index is 0.
        QCOMPARE(model->nodePath(model->index(1, 0, model->index(2, 0))), lastWriteTime);
        QVERIFY(dialog.schemaView()->indexWidget(model->index(0, 0, second)));
        // indexOf() is the inverse of nodePath(), which is how stored columns find their check
        // boxes again.
        QCOMPARE(model->indexOf(secondAlgorithm), model->index(0, 0, second));
        QVERIFY(!model->indexOf({{"orvane", "checksum", 2}}).isValid());
        // Both entries exist, but not together: algorithm 0 belongs to checksum 0. The path must
        // be followed level by level, not matched by its last entry.
        QVERIFY(!model->indexOf({{"orvane", "checksum", 1}, {"orvane", "algorithm", 0}}).isValid());
        // An empty path names no node, so a column without a path ticks nothing.
        QVERIFY(!model->indexOf({}).isValid());
    }
};

QTEST_MAIN(TestDataEntry)
#include "tst_data_entry.moc"
