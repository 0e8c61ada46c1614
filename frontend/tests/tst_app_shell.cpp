// The shell around the pages: the window and its exit handshake, the home
// page's navigation, and the record details dialog.
#include "analysis/analysis_page.h"
#include "dataentry/data_entry_page.h"
#include "details/metadata_tree_model.h"
#include "details/record_details_dialog.h"
#include "details/record_details_provider.h"
#include "home/home_page.h"
#include "home/pane_selection.h"
#include "my_app.h"
#include "tests/workspace_fixture.h"
#include "workspace/records_page.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

namespace v1 = orvane::v1;

namespace {

// Four top-level nodes, at rows 0 to 3. The two checksums share namespace and name, so their
// numbering can be tested, and the last node has neither namespace nor value. Several tests
// address these nodes by row; a node put in front would shift them.
v1::GetRecordResponse checksummedRecord()
{
    v1::GetRecordResponse record;
    record.set_typ(v1::RECORD_TYPE_FILE);
    record.set_path("/data/a.txt");
    record.set_size(1234);
    *record.add_metadata() = metadataNode("orvane", "input_name", "a.txt");
    *record.add_metadata() = metadataNode("orvane", "checksum", "", {metadataNode("orvane", "hash", "d41d8c")});
    *record.add_metadata() = metadataNode("orvane", "checksum", "", {metadataNode("orvane", "hash", "e3b0c4")});
    *record.add_metadata() = metadataNode("", "note", "");
    return record;
}

} // namespace

// Each slot builds its own fixture, so no call count or provider state passes from one test to the
// next. Windows and dialogs are declared after the fixture and thus destroyed before the container
// they use.
class TestAppShell : public QObject
{
    Q_OBJECT

private slots:
    void theWindowIsTitledOrvaneAndOpensOnTheWorkspace()
    {
        WorkspaceFixture f;
        MyApp window(f.container);
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Orvane"));
        HomePage *home = window.homePage();
        QVERIFY(qobject_cast<RecordsPage *>(home->body()));
        QVERIFY(home->navigation()->button(0)->isChecked());
        QCOMPARE(home->navigation()->button(0)->text(), QStringLiteral("Workspace"));
        QCOMPARE(home->navigation()->button(1)->text(), QStringLiteral("Analysis"));
        QCOMPARE(home->navigation()->button(2)->text(), QStringLiteral("Data entry"));
        // Two listings, one for the input tree and one for the output tree.
        QTRY_COMPARE(f.fake().count("ListRecords"), 2);
    }

    void closingAsksTheServerToStop_data()
    {
        QTest::addColumn<bool>("success");
        QTest::newRow("confirmed") << true;
        QTest::newRow("refused") << false;
    }

    void closingAsksTheServerToStop()
    {
        QFETCH(bool, success);
        WorkspaceFixture f;
        // Scripted before the window closes, since the fake's answer decides how the handshake
        // ends.
        f.fake().setShutdownSuccess(success);
        MyApp window(f.container);
        window.show();
        // The spy is attached before close(), so an early answer can't slip past it.
        QSignalSpy answers(&window, &MyApp::exitAnswered);
        window.close();
        // close() merely starts the handshake. The reply needs the event loop, which has not run
        // yet, so the window must still be there.
        QVERIFY(window.isVisible());
        QTRY_COMPARE(answers.count(), 1);
        QCOMPARE(answers.at(0).at(0).toBool(), success);
        // A confirmed shutdown lets the window go; a refusal leaves it open.
        QCOMPARE(window.isVisible(), !success);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("Shutdown"), 1);
        if (!success) {
            // A later request runs the handshake again.
            window.close();
            // The spy and the fake both keep counting from the first attempt, hence 2 and not 1.
            QTRY_COMPARE(answers.count(), 2);
            QVERIFY(f.barrier());
            QCOMPARE(f.fake().count("Shutdown"), 2);
        }
    }

    void withNoServerToAnswerTheWindowStillCloses()
    {
        WorkspaceFixture f;
        MyApp window(f.container);
        window.show();
        // Stopped once the window is up, so the shutdown request finds nobody to answer it.
        f.server.stop();
        QSignalSpy answers(&window, &MyApp::exitAnswered);
        window.close();
        // The signal comes here too. A missing answer lets the window close, unlike a refusal;
        // otherwise a dead server would leave a window that can't be shut.
        QTRY_COMPARE(answers.count(), 1);
        QVERIFY(!window.isVisible());
    }

    void onlyTheSelectedPageLives()
    {
        WorkspaceFixture f;
        HomePage home(f.container);
        home.show();
        QTRY_COMPARE(f.fake().count("ListRecords"), 2);
        // A QPointer turns null when its widget is destroyed, so the deletion can be tested below;
        // a plain pointer would dangle.
        QPointer<QWidget> workspace = home.body();
        // Gives the workspace some state of its own, to show that it goes away with the page.
        f.container.read(queryRecordsProvider)->set(QStringLiteral("Extension=txt"));
        home.navigation()->button(1)->click();
        QVERIFY(qobject_cast<AnalysisPage *>(home.body()));
        QVERIFY(home.navigation()->button(1)->isChecked());
        // Tested with no wait in between: the old page and its three providers must be gone by the
        // time click() returns.
        QVERIFY(workspace.isNull());
        QVERIFY(!f.container.contains(inputRecordsProvider));
        QVERIFY(!f.container.contains(outputRecordsProvider));
        QVERIFY(!f.container.contains(queryRecordsProvider));
        QCOMPARE(f.container.read(paneSelectionProvider)->value(), 1);
        home.navigation()->button(2)->click();
        QVERIFY(qobject_cast<DataEntryPage *>(home.body()));

        f.fake().clear();
        // Here the provider is written instead of a button being clicked. The body and the checked
        // button must follow it just as the provider followed the button above.
        f.container.read(paneSelectionProvider)->set(0);
        QVERIFY(qobject_cast<RecordsPage *>(home.body()));
        QVERIFY(home.navigation()->button(0)->isChecked());
        // The listing the query asked for may still reach the fake after the
        // clear; the two the workspace makes on its return carry no query.
        const auto withoutQuery = [&f] {
            int count = 0;
            // Tests whether the query was set at all, not whether it is empty, since an unfiltered
            // request leaves the field out.
            for (const auto &request : f.fake().requests<v1::ListRecordsRequest>("ListRecords"))
                count += request.has_query() ? 0 : 1;
            return count;
        };
        // The query was dropped together with the old page, so the returning workspace lists both
        // trees unfiltered.
        QTRY_COMPARE(withoutQuery(), 2);
    }

    void writingTheShownIndexChangesNothing()
    {
        WorkspaceFixture f;
        HomePage home(f.container);
        QWidget *shown = home.body();
        f.container.read(paneSelectionProvider)->set(0);
        home.navigation()->button(0)->click();
        // The same widget, not an equal one. Rebuilding the page on a repeated click would throw
        // away its query and listings.
        QCOMPARE(home.body(), shown);
    }

    void metadataNodesAreNumberedInPreOrder()
    {
        const v1::GetRecordResponse record = checksummedRecord();
        // One table of counters serves the whole traversal. Numbers are given per name over the
        // entire record, not per parent: the second checksum gets 1, and so does its hash,
        // although that hash is the sole child of its parent.
        CounterTable counters;
        const auto items = addChildren(record.metadata(), counters);
        QCOMPARE(items.size(), size_t(4));
        QCOMPARE(items[1]->name, QStringLiteral("checksum"));
        QCOMPARE(items[1]->index, 0);
        QCOMPARE(items[1]->children[0]->index, 0);
        QCOMPARE(items[2]->index, 1);
        QCOMPARE(items[2]->children[0]->index, 1);
        QCOMPARE(items[3]->nameSpace, QString());
        QCOMPARE(items[3]->index, 0);
    }

    void theMetadataModelIsAValidTree()
    {
        MetadataTreeModel model;
        // Attached before the model is filled, so the tester watches the change signals of both
        // the filling and the emptying. Inconsistencies are reported as test failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMetadata(checksummedRecord().metadata());
        QCOMPARE(model.rowCount(), 4);
        // Row 2 is the second checksum; its child carries index 1 and the second hash.
        const QModelIndex second = model.index(2, 0);
        QCOMPARE(model.index(0, 0, second).data(MetadataTreeModel::IndexRole).toInt(), 1);
        QCOMPARE(model.index(0, 0, second).data(MetadataTreeModel::ValueRole).toString(), QStringLiteral("e3b0c4"));
        model.setMetadata({});
        QCOMPARE(model.rowCount(), 0);
    }

    void anItemShowsItsLabelAndAValueBoxOnlyForAValue()
    {
        // The arguments are name, namespace, value, while metadataNode() takes the namespace
        // first. The widget has no parent, so the test owns it.
        std::unique_ptr<QWidget> withValue(metadataInput("hash", "orvane", "d41d8c"));
        QCOMPARE(withValue->findChild<QLabel *>()->text(), QStringLiteral("hash (orvane)"));
        QLineEdit *box = withValue->findChild<QLineEdit *>();
        QVERIFY(box);
        // The value itself, to read and copy, not a grey placeholder.
        QCOMPARE(box->text(), QStringLiteral("d41d8c"));
        QVERIFY(box->placeholderText().isEmpty());
        QVERIFY(box->isReadOnly());
        std::unique_ptr<QWidget> bare(metadataInput("note", "", ""));
        // An empty namespace still leaves its brackets in the label.
        QCOMPARE(bare->findChild<QLabel *>()->text(), QStringLiteral("note ()"));
        QVERIFY(!bare->findChild<QLineEdit *>());
    }

    void theDetailsDialogShowsTheRecordOnceItArrives()
    {
        WorkspaceFixture f;
        // Set before the dialog exists, because the dialog starts fetching when it is constructed.
        f.fake().setRecord(checksummedRecord());
        RecordDetailsDialog dialog(f.container, 7);
        dialog.show();
        QVERIFY(!dialog.isLoaded());
        QVERIFY(!dialog.findChild<QPushButton *>("closeButton"));
        QTRY_VERIFY(dialog.isLoaded());
        QCOMPARE(f.fake().requests<v1::GetRecordRequest>("GetRecord").at(0).id(), 7);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Record details"));
        QLineEdit *type = dialog.findChild<QLineEdit *>("typeBox");
        QCOMPARE(type->text(), QStringLiteral("RECORD_TYPE_FILE"));
        QVERIFY(type->isReadOnly());
        QCOMPARE(dialog.findChild<QLineEdit *>("pathBox")->text(), QStringLiteral("/data/a.txt"));
        QCOMPARE(dialog.findChild<QLineEdit *>("sizeBox")->text(), QStringLiteral("1234"));
        QCOMPARE(dialog.metadataModel()->rowCount(), 4);
        // Items are displayed by widgets placed on the view; row 0 is input_name, which has a
        // value and so a box.
        QVERIFY(dialog.metadataView()->indexWidget(dialog.metadataModel()->index(0, 0)));

        // A value box can be selected and copied, but typing changes nothing
        // and sends nothing.
        QLineEdit *value = dialog.metadataView()->indexWidget(dialog.metadataModel()->index(0, 0))->findChild<QLineEdit *>();
        const QString before = value->text();
        QVERIFY(!before.isEmpty());
        value->selectAll();
        QCOMPARE(value->selectedText(), before);
        QTest::keyClicks(value, "changed");
        QCOMPARE(value->text(), before);
        QVERIFY(f.barrier());
        // One call in total, the GetRecord that filled the dialog. Any write caused by the typing
        // would make it two.
        QCOMPARE(f.fake().calls().size(), size_t(1));

        QPushButton *close = dialog.findChild<QPushButton *>("closeButton");
        QCOMPARE(close->text(), QStringLiteral("Close"));
        close->click();
        QVERIFY(!dialog.isVisible());
    }

    void aLongHashWidensTheDialogAndScrolls()
    {
        WorkspaceFixture f;
        v1::GetRecordResponse record = checksummedRecord();
        // 128 characters, the length of a SHA-512 digest written in hex.
        const std::string hash(128, 'f');
        *record.add_metadata() = metadataNode("orvane", "checksum", "", {metadataNode("orvane", "hash", hash)});
        f.fake().setRecord(record);
        RecordDetailsDialog dialog(f.container, 7);
        dialog.show();
        QTRY_VERIFY(dialog.isLoaded());
        // The added checksum is the fifth top-level node and so sits at row 4; its child holds the
        // long hash.
        const QModelIndex last = dialog.metadataModel()->index(0, 0, dialog.metadataModel()->index(4, 0));
        QLineEdit *box = dialog.metadataView()->indexWidget(last)->findChild<QLineEdit *>();
        QCOMPARE(box->text(), QString::fromStdString(hash));
        // Strictly wider than the text, because the frame and margins of the box take room too.
        QVERIFY(box->minimumWidth() > box->fontMetrics().horizontalAdvance(box->text()));
        QVERIFY(dialog.width() > 560);
        // The dialog grows with its content, but the screen's available width is the limit.
        QVERIFY(dialog.width() <= dialog.screen()->availableGeometry().width());
        // What does not fit scrolls: the whole box can be reached.
        QTRY_VERIFY(dialog.metadataView()->horizontalScrollBar()->maximum() > 0
                    || dialog.metadataView()->viewport()->width() >= box->minimumWidth());
    }

    void aFailedFetchLeavesTheDialogLoading()
    {
        WorkspaceFixture f;
        f.server.stop();
        RecordDetailsDialog dialog(f.container, 7);
        dialog.show();
        // Waits until the provider has finished, here with an error. Only then do the checks below
        // tell a failed fetch from one still under way.
        QTRY_VERIFY(!f.container.find(recordDetailsProvider(7))->value().isLoading());
        QVERIFY(!dialog.isLoaded());
        QVERIFY(!dialog.findChild<QPushButton *>("closeButton"));
        // Without a close button, Escape has to remain a way out.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    void everyOpeningFetchesTheRecordAnew()
    {
        WorkspaceFixture f;
        {
            // The scope destroys the first dialog, and the record's provider must go with it. A
            // provider that stayed would hand the second dialog the old record, and the final
            // count would be 1.
            RecordDetailsDialog first(f.container, 5);
            QTRY_VERIFY(first.isLoaded());
        }
        QVERIFY(!f.container.contains(recordDetailsProvider(5)));
        RecordDetailsDialog second(f.container, 5);
        QTRY_VERIFY(second.isLoaded());
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("GetRecord"), 2);
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
