// The data entry page's paged table against the fake server: the requests
// built from the filter and the columns, the row count, rows read page by page
// only while on screen, the header, and the page with its command bar.
#include "dataentry/data_entry_command_bar.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_providers.h"
#include "dataentry/export_records_dialog.h"
#include "dataentry/filter_selection.h"
#include "dataentry/import_metadata_dialog.h"
#include "dataentry/record_filter.h"
#include "dataentry/schema_details.h"
#include "home/home_page.h"
#include "tests/data_entry_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QButtonGroup>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <climits>

namespace v1 = orvane::v1;

// Runs the table and the page around it against a fake server, comparing the requests sent with
// the cells shown. The filter and the columns live in the fixture's container: the table first
// asks for a count under that filter, and the count gives the rows, whose contents come from
// listings of 100 records. Only pages on screen are held, so a test scrolls to a row before it
// reads the cell. Tests of exact request numbers pass a barrier first, so that a late surplus
// request is counted as well.
class TestDataEntryTable : public QObject
{
    Q_OBJECT

private slots:
    // Choice 0 sends no types at all, while "files only" stands for two types and "folders only"
    // for four, archives included. Columns never chosen and an empty set chosen on purpose both
    // send no field paths.
    void requestsCarryTheFilterAndTheColumns_data()
    {
        QTest::addColumn<int>("graph");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<Selection>("columns");
        QTest::addColumn<Types>("types");
        QTest::newRow("defaults, no columns chosen yet")
            << int(v1::GRAPH_TYPE_INPUT) << 0 << QString() << false << Selection() << Types();
        QTest::newRow("files only") << int(v1::GRAPH_TYPE_INPUT) << 1 << QString() << false << Selection()
                                    << Types{v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_VIRTUAL_FILE};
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
        // The filter and the columns are set before the table opens, so the very first count and
        // listing must already carry them. The checks for exactly one request of each kind depend
        // on this order.
        f.container.read(graphTypProvider)->set(v1::GraphType(graph));
        f.container.read(recordTypesProvider)->set(choice);
        if (!query.isEmpty())
            f.container.read(queryStringProvider)->set(query);
        if (chosen)
            f.fieldpaths()->confirmSelection(columns);
        QVERIFY(f.open());
        QVERIFY(f.barrier());

        QCOMPARE(f.fake().count("CountRecords"), 1);
        const auto count = f.fake().requests<v1::CountRecordsRequest>("CountRecords")[0];
        // Presence is checked apart from the value, since an unset id would read as 0 and not show
        // that it was left out.
        QVERIFY(count.has_id());
        QCOMPARE(count.id(), -1);
        QCOMPARE(int(count.graph()), graph);
        // Without a query the field must be absent, not sent as an empty text.
        QCOMPARE(count.has_query(), !query.isEmpty());
        QCOMPARE(QString::fromStdString(count.query()), query);
        QCOMPARE(typeNumbers(count.typs()), typeNumbers(types));

        QCOMPARE(f.requestedPages(), QList<int>{1});
        const auto page = f.pageRequests()[0];
        QVERIFY(page.has_id());
        QCOMPARE(page.id(), -1);
        QCOMPARE(int(page.graph()), graph);
        QVERIFY(!page.has_display());
        QCOMPARE(page.has_query(), !query.isEmpty());
        QCOMPARE(QString::fromStdString(page.query()), query);
        QCOMPARE(typeNumbers(page.typs()), typeNumbers(types));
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
        // Two fixed columns, type and path, come before the chosen ones: two chosen columns make
        // four.
        QCOMPARE(f.model()->columnCount(), 2 + int(columns.size()));
    }

    // One is taken off only when the root is in the count, which is the case for choice 0 without
    // a query: 4 becomes 3. With a query, 3 stays 3, and with "files only" 7 stays 7. The result
    // is held between 0 and the model's limit, so an empty answer does not become -1.
    void theRowCountLeavesOutTheRootOnlyWhenItWasCounted_data()
    {
        QTest::addColumn<int>("counted");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("rows");
        QTest::newRow("a graph of its root alone") << 1 << QString() << 0 << 0;
        QTest::newRow("root and three records") << 4 << QString() << 0 << 3;
        QTest::newRow("a query that matches nothing") << 0 << "Extension=none" << 0 << 0;
        QTest::newRow("a query that matches three files") << 3 << "Extension=txt" << 0 << 3;
        QTest::newRow("files only") << 7 << QString() << 1 << 7;
        QTest::newRow("folders only") << 2 << QString() << 2 << 2;
        QTest::newRow("an empty answer") << 0 << QString() << 0 << 0;
        QTest::newRow("a negative answer") << -5 << "Extension=txt" << 1 << 0;
        QTest::newRow("beyond what a view can lay out") << INT_MAX << QString() << 1 << DataEntryModel::maxRows;
    }

    void theRowCountLeavesOutTheRootOnlyWhenItWasCounted()
    {
        QFETCH(int, counted);
        QFETCH(QString, query);
        QFETCH(int, choice);
        QFETCH(int, rows);
        DataEntryFixture f;
        // The answer and the filter have to be in place before the table is built, because
        // building it starts the count.
        f.fake().setCount(counted);
        f.container.read(recordTypesProvider)->set(choice);
        if (!query.isEmpty())
            f.container.read(queryStringProvider)->set(query);
        f.table = std::make_unique<DataEntryTable>(f.container);
        QTRY_VERIFY(f.table->showsRows());
        QCOMPARE(f.model()->rowCount(), rows);
    }

    // Rows count from 0 and pages from 1, at 100 rows a page. Row 99 is the last of page 1, row
    // 100 opens page 2, and row 245 is page 3 at position 45.
    void rowsComeFromTheirPageAtTheirPosition_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("position");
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
        QCOMPARE(DataEntryModel::pageOfRow(row), page);
        QCOMPARE(DataEntryModel::positionOfRow(row), position);
        DataEntryFixture f;
        QVERIFY(f.open());
        // A row is fetched only when its page is on screen, so without scrolling the cells of row
        // 245 would stay empty.
        QVERIFY(f.scrollTo(row));
        QCOMPARE(f.cell(row, DataEntryModel::PathColumn), QStringLiteral("/data/row-%1").arg(row));
        QCOMPARE(f.cell(row, DataEntryModel::TypeColumn), QStringLiteral("file"));
        // The generated records are numbered from 1000, so an id shows which record landed in the
        // row: row 245 must hold 1245.
        QCOMPARE(f.model()->recordId(row), 1000 + row);
        QCOMPARE(f.model()->recordId(-1), -1);
        // The row count is one past the last row. Like -1 it has no record, and the answer is -1
        // in place of an id.
        QCOMPARE(f.model()->recordId(f.model()->rowCount()), -1);
        QVERIFY(f.requestedPages().contains(page));
    }

    // The two directory types read "folder" and the rest "file". Archives are thus labelled as
    // files although the "folders only" filter asks for them. The value 99 belongs to no known
    // type and falls back to "file".
    void onlyTheTypeDirectoryReadsFolder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("directory") << int(v1::RECORD_TYPE_DIRECTORY) << "folder";
        QTest::newRow("virtual directory") << int(v1::RECORD_TYPE_VIRTUAL_DIRECTORY) << "folder";
        QTest::newRow("archive") << int(v1::RECORD_TYPE_ARCHIVE) << "file";
        QTest::newRow("virtual archive") << int(v1::RECORD_TYPE_VIRTUAL_ARCHIVE) << "file";
        QTest::newRow("file") << int(v1::RECORD_TYPE_FILE) << "file";
        QTest::newRow("virtual file") << int(v1::RECORD_TYPE_VIRTUAL_FILE) << "file";
        QTest::newRow("unknown") << 99 << "file";
    }

    void onlyTheTypeDirectoryReadsFolder()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        DataEntryFixture f;
        f.fake().setPageSource(generatedPages(250, v1::RecordType(type)));
        QVERIFY(f.open());
        QCOMPARE(f.cell(0, DataEntryModel::TypeColumn), text);
    }

    void onlyThePagesOnScreenAreFetched()
    {
        // 5000 records make 50 pages, enough for the visited ranges to lie far apart.
        DataEntryFixture f(5000);
        QVERIFY(f.open());
        QVERIFY(f.barrier());
        QCOMPARE(f.model()->shownPages(), QList<int>{1});
        // One page covers the rows first visible, and the pages after it must not be fetched
        // ahead.
        QCOMPARE(f.requestedPages(), QList<int>{1});

        // Rows 2,480 to 2,509 lie across pages 25 and 26.
        QVERIFY(f.scrollTo(2480));
        QVERIFY(f.barrier());
        QCOMPARE(f.model()->shownPages(), (QList<int>{25, 26}));
        // Two pages asked for together may reach the fake either way round.
        QCOMPARE(sorted(f.requestedPages()), (QList<int>{1, 25, 26}));
        // Page 1 is let go once its rows have left the screen, which bounds what a long listing
        // holds in memory.
        QVERIFY(!f.container.contains(dataEntryProvider(1)));
        QCOMPARE(f.cell(2500, DataEntryModel::PathColumn), QStringLiteral("/data/row-2500"));

        QVERIFY(f.scrollTo(4990));
        // Row 4990 lies in page 50, which covers rows 4900 to 4999.
        QCOMPARE(f.model()->shownPages(), QList<int>{50});
        // Letting a page go may take a turn of the event loop, hence the wait instead of a direct
        // check.
        QTRY_VERIFY(!f.container.contains(dataEntryProvider(25)));
        QVERIFY(!f.container.contains(dataEntryProvider(26)));
        // A row whose page is off screen shows nothing and asks for nothing.
        QCOMPARE(f.cell(0, DataEntryModel::PathColumn), QString());

        // Back at the top, the page let go is fetched anew.
        QVERIFY(f.scrollTo(0));
        QVERIFY(f.barrier());
        // Page 1 appears twice because its first copy was dropped; the others were asked for once.
        QCOMPARE(sorted(f.requestedPages()), (QList<int>{1, 1, 25, 26, 50}));
        QCOMPARE(f.cell(0, DataEntryModel::PathColumn), QStringLiteral("/data/row-0"));
        // Scrolling touches listings only, and the total is never counted again.
        QCOMPARE(f.fake().count("CountRecords"), 1);
    }

    void aPageIsEmptyWhileFetchingAndSaysWhyItFailed()
    {
        DataEntryFixture f;
        f.fake().setCallFailing("ListRecords", true);
        QVERIFY(f.open());
        // The error text takes the place of the path in the row, while the type stays empty.
        QCOMPARE(f.cell(0, DataEntryModel::PathColumn), QStringLiteral("listing failing as scripted"));
        QCOMPARE(f.cell(0, DataEntryModel::TypeColumn), QString());
        // A row showing an error has no record behind it, so its cell must not accept an edit.
        QVERIFY(!(f.model()->flags(f.model()->index(0, 0)) & Qt::ItemIsEditable));

        f.fake().setCallFailing("ListRecords", false);
        // Lifting the failure alone changes nothing on screen; the failed page is thrown away so
        // that it is asked for again. Its cell is empty at once and filled when the answer comes.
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
        // 41 counted less the root gives 40 rows, while the listing ends after 25. Row 24 is the
        // last with a record, and rows 25 to 39 must read as empty instead of reaching past the
        // end of the page.
        QCOMPARE(f.model()->rowCount(), 40);
        QCOMPARE(f.cell(24, DataEntryModel::PathColumn), QStringLiteral("/data/row-24"));
        QCOMPARE(f.cell(25, DataEntryModel::PathColumn), QString());
        QCOMPARE(f.cell(39, DataEntryModel::TypeColumn), QString());
    }

    void theTableSaysNothingWhileCountingAndWhyCountingFailed()
    {
        DataEntryFixture f;
        f.table = std::make_unique<DataEntryTable>(f.container);
        // Checked directly after construction, before the count can have been answered.
        QVERIFY(!f.table->showsRows());
        QCOMPARE(f.table->stateLabel()->text(), QString());
        QTRY_VERIFY(f.table->showsRows());

        // A second fixture brings its own container and fake server, so the count that succeeded
        // above can't hide the failure.
        DataEntryFixture failing;
        failing.fake().setCallFailing("CountRecords", true);
        failing.table = std::make_unique<DataEntryTable>(failing.container);
        failing.table->show();
        QTRY_COMPARE(failing.table->stateLabel()->text(), QStringLiteral("counting failing as scripted"));
        QVERIFY(!failing.table->showsRows());
        QCOMPARE(failing.model()->rowCount(), 0);
        QVERIFY(failing.barrier());
        // Without a count there are no rows, and without rows no page may be asked for.
        QCOMPARE(failing.fake().count("ListRecords"), 0);
    }

    void theHeaderNamesTheColumnsAtTheirWidths()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName, lastWriteTime});
        QVERIFY(f.open());
        QStringList titles;
        QList<int> widths;
        for (int column = 0; column < f.model()->columnCount(); ++column) {
            titles.append(f.model()->headerData(column, Qt::Horizontal).toString());
            widths.append(f.view()->horizontalHeader()->sectionSize(column));
        }
        QCOMPARE(titles, (QStringList{"Type", "Path", "input_name", "LastWriteTime"}));
        // The type is 50 wide and the path 400; chosen columns get 200 apiece.
        QCOMPARE(widths, (QList<int>{50, 400, 200, 200}));
        // Table column 3 is the second chosen one, number 1 when counted from 0 after the two
        // fixed columns, hence "r3c1".
        QCOMPARE(f.cell(3, 3), QStringLiteral("r3c1"));
    }

    void theModelIsAValidTable()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName});
        f.table = std::make_unique<DataEntryTable>(f.container);
        // Attached before the count arrives, so it watches the model while the rows appear and
        // while the columns change, and reports a broken rule as a test failure.
        QAbstractItemModelTester tester(f.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.table->resize(900, 600);
        f.table->show();
        QTRY_VERIFY(f.rowsArrived());
        // Goes from three columns to four with the tester still attached, since a change of
        // columns in a live table is where its signals have to agree with its contents.
        f.fieldpaths()->confirmSelection({inputName, outputName});
        QTRY_VERIFY(f.rowsArrived());
        QCOMPARE(f.model()->columnCount(), 4);
    }

    void aNewColumnSetFetchesThePagesButNotTheCount()
    {
        DataEntryFixture f;
        QVERIFY(f.open());
        f.fake().clear();
        f.fieldpaths()->confirmSelection({inputName});
        // The width of the table follows the selection at once, while the cells have to wait for
        // the new listing.
        QCOMPARE(f.model()->columnCount(), 3);
        QTRY_VERIFY(f.rowsArrived());
        QCOMPARE(f.cell(0, 2), QStringLiteral("r0c0"));
        QVERIFY(f.barrier());
        // Comparing the whole log shows both that one listing was enough and that no count was
        // sent: columns don't change which records match.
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
        // The old rows disappear as soon as the filter changes, so records of the former filter
        // never stand under the new one.
        QVERIFY(!f.table->showsRows());
        QTRY_VERIFY(f.table->showsRows() && f.rowsArrived());
        QVERIFY(f.barrier());
        // All 12 are rows here, because under a query the root is not in the count.
        QCOMPARE(f.model()->rowCount(), 12);
        QCOMPARE(f.fake().count("CountRecords"), 1);
        QCOMPARE(f.requestedPages(), QList<int>{1});
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].query(), "Extension=txt");
    }

    void leavingThePageDropsTheRowsButKeepsColumnsAndFilter()
    {
        DataEntryFixture f;
        HomePage home(f.container);
        home.resize(1000, 700);
        home.show();
        // Columns and filter are set before the page is first opened. They belong to the container
        // and not to the page, which is why they can outlast it.
        f.fieldpaths()->confirmSelection({inputName});
        f.container.read(recordTypesProvider)->set(1);
        home.navigation()->button(2)->click();
        auto *page = qobject_cast<DataEntryPage *>(home.body());
        QVERIFY(page);
        QTRY_COMPARE(f.fake().count("CountRecords"), 1);
        QTRY_VERIFY(page->table()->showsRows());
        QTRY_VERIFY(f.container.contains(dataEntryProvider(1)));

        home.navigation()->button(0)->click();
        // The count goes together with the page, whereas the listing is allowed a moment longer.
        QVERIFY(!f.container.contains(countEntriesProvider));
        QTRY_VERIFY(!f.container.contains(dataEntryProvider(1)));

        f.fake().clear();
        home.navigation()->button(2)->click();
        // Looked up again because leaving the page and coming back makes the earlier pointer
        // useless: the body is a new page.
        page = qobject_cast<DataEntryPage *>(home.body());
        QTRY_VERIFY(page->table()->showsRows());
        QTRY_COMPARE(f.requestedPages(), QList<int>{1});
        QVERIFY(f.barrier());
        // Repeated after the barrier, as the wait above would be content with the first listing
        // and not notice a second.
        QCOMPARE(f.requestedPages(), QList<int>{1});
        QCOMPARE(f.fake().count("CountRecords"), 1);
        const auto listing = f.pageRequests()[0];
        QCOMPARE(listing.fields_size(), 1);
        // "Files only" was set before the page was left, and its two types show that the filter
        // lasted; the single field path shows the same for the columns.
        QCOMPARE(listing.typs_size(), 2);
        QCOMPARE(page->table()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("input_name"));
    }

    void theCommandBarOpensBothDialogs()
    {
        DataEntryFixture f;
        DataEntryPage page(f.container);
        page.show();
        DataEntryCommandBar *bar = page.commandBar();
        QStringList texts;
        // Read from the tool bar itself, so the order of the entries is checked together with
        // their texts.
        for (QAction *action : bar->toolBar()->actions())
            texts.append(action->text());
        QCOMPARE(texts, (QStringList{"Filter", "Choose fields", "Add field", "Templates", "Import metadata...",
                                     "Export records..."}));
        QCOMPARE(bar->item("Filter")->toolTip(), QStringLiteral("Choose a subset of records"));
        QCOMPARE(bar->item("Choose fields")->toolTip(), QStringLiteral("Define metadata columns"));
        QVERIFY(!bar->item("Filter")->icon().isNull());

        bar->item("Filter")->trigger();
        // The dialog is found as a child of the page. That makes its absence after closing a sign
        // that it was destroyed and not merely hidden.
        auto *filter = page.findChild<FilterSelection *>();
        QVERIFY(filter);
        QVERIFY(filter->isModal());
        filter->cancelButton()->click();
        // Destruction may follow the click only after a turn of the event loop, so the test waits
        // for it.
        QTRY_VERIFY(!page.findChild<FilterSelection *>());

        bar->item("Choose fields")->trigger();
        auto *schema = page.findChild<SchemaDetails *>();
        QVERIFY(schema);
        QVERIFY(schema->isModal());
        QTRY_VERIFY(schema->isLoaded());
        // The schema is read as an ordinary record with the id 0.
        QCOMPARE(f.fake().requests<v1::GetRecordRequest>("GetRecord").at(0).id(), 0);
        schema->reject();
        QTRY_VERIFY(!page.findChild<SchemaDetails *>());

        // Metadata in and out: each with a dialog of its own, nothing sent yet.
        f.fake().clear();
        QVERIFY(!bar->item("Import metadata...")->icon().isNull());
        bar->item("Import metadata...")->trigger();
        auto *import = page.findChild<ImportMetadataDialog *>();
        QVERIFY(import);
        QVERIFY(import->isModal());
        // Nothing has been picked yet, so there is nothing to apply; the export button below
        // starts out disabled in the same way.
        QVERIFY(!import->applyButton()->isEnabled());
        import->reject();
        QTRY_VERIFY(!page.findChild<ImportMetadataDialog *>());
        bar->item("Export records...")->trigger();
        auto *exporting = page.findChild<ExportRecordsDialog *>();
        QVERIFY(exporting);
        QVERIFY(exporting->isModal());
        QVERIFY(!exporting->exportButton()->isEnabled());
        exporting->reject();
        QTRY_VERIFY(!page.findChild<ExportRecordsDialog *>());
        // Neither count can be negative, so a sum of 0 means that no import and no export was
        // sent.
        QCOMPARE(f.fake().count("ImportMetadata") + f.fake().count("ExportRecords"), 0);
    }
};

QTEST_MAIN(TestDataEntryTable)
#include "tst_data_entry_table.moc"
