// The data entry page against the real orvaneServer: ingest a folder, run two
// checksum jobs, choose columns in the schema dialog, read the values in the
// table and rename a record through its name cell.
#include "client/orvane_service_client.h"
#include "tests/real_server.h"
#include "dataentry/active_filter_bar.h"
#include "dataentry/add_field_dialog.h"
#include "dataentry/data_entry_command_bar.h"
#include "dataentry/data_entry_model.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_table.h"
#include "dataentry/fieldpaths.h"
#include "dataentry/record_filter.h"
#include "dataentry/schema_details.h"
#include "details/metadata_tree_model.h"
#include "details/metadata_tree_view.h"
#include "state/provider_container.h"
#include "tools/local_run.h"
#include "workspace/input_records.h"
#include "workspace/workspace_providers.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace v1 = orvane::v1;

namespace {

// The first node of a listing named `name`.
const v1::ListRecordsResponse *findNamed(const v1::ListRecordsResponse &node, const std::string &name)
{
    // The search goes depth first and tests a node before its children. The result points into the
    // listing passed in, so it is valid only as long as that listing is.
    if (node.name() == name)
        return &node;
    for (const auto &child : node.children()) {
        if (const auto *found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

// The top-level fields (namespace, name) of record `id` as "ns:name=value".
QStringList topFields(OrvaneServiceClient &client, int id)
{
    // The record is read from the server, not from the page's model, so the result shows what was
    // stored.
    v1::GetRecordRequest get;
    get.set_id(id);
    const auto record = await<v1::GetRecordResponse>(
        [&](QObject *context, auto done) { client.getRecord(get, context, done); });
    QStringList fields;
    // A failed read gives an entry without "=", which equals no field text, so a wait on
    // contains() simply tries again.
    if (!record || !record->ok())
        return {QStringLiteral("no record")};
    // Only the top nodes are listed, not what is nested in them. A title without a value becomes
    // "dc:title=", one with a value "dc:title=Minutes".
    for (const v1::Metadata &node : record->value().metadata()) {
        fields.append(QString::fromStdString(node.field().namespace_() + ":" + node.field().name() + "="
                                             + node.field().value()));
    }
    return fields;
}

} // namespace

// Each test ingests a temporary folder into a server of its own, works the page through its
// widgets, and checks the outcome with separate GetRecord calls. Waits allow 30 seconds because a
// real process does the work. Each test ends by shutting the server down.
class TestDataEntryEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void addATitleToThreeRecordsAndSeeItInTheirDetails()
    {
        // Declared first and so destroyed last: the folder outlives the session whose server reads
        // from it. The page comes after the session for the same reason, as it uses the session's
        // container.
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        writeLetters(collection);
        // writeLetters() makes two files, and this third one goes into the folder it created.
        writeFile(collection + "/letters/reply.txt", "Dear Sir,\n");

        RealSession session;
        auto &[server, client, container] = session;
        QVERIFY(server.started());
        QVERIFY(addPath(client, collection));

        DataEntryPage page(container);
        page.resize(1200, 800);
        page.show();
        DataEntryModel *model = page.table()->model();
        QTRY_VERIFY_WITH_TIMEOUT(page.table()->showsRows(), 30000);
        // Files only: the three letters.
        container.read(recordTypesProvider)->set(1);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, 30000);
        QVERIFY(!page.filterBar()->isHidden());
        // The row count can be known before the records themselves are fetched. A positive id for
        // the last row shows that its record has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(model->recordId(2) > 0, 30000);
        // The ids are kept because the rows are renumbered when the record type filter changes
        // further down.
        QList<int> ids;
        for (int row = 0; row < 3; ++row)
            ids.append(model->recordId(row));
        // One of them has a title already: it keeps it.
        v1::UpdateFieldRequest titled;
        // This title is written through the client before the dialog is used, so adding the field
        // meets one record that has a title and two that do not.
        titled.set_id(ids[0]);
        titled.mutable_field()->set_namespace_("dc");
        titled.mutable_field()->set_name("title");
        titled.mutable_field()->set_value("Minutes");
        QVERIFY(await<v1::UpdateFieldResponse>(
                    [&](QObject *context, auto done) { client.updateField(titled, context, done); })->ok());

        // trigger() returns while the dialog is open, and the dialog is a child of the page, so it
        // can be found and worked from here.
        page.commandBar()->item("Add field")->trigger();
        auto *dialog = page.findChild<AddFieldDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->nameSpace(), QStringLiteral("dc"));
        QVERIFY(dialog->nameBox()->findText("description") >= 0);
        dialog->nameBox()->setCurrentText(QStringLiteral("title"));
        dialog->addButton()->click();

        // The added field becomes a column by itself, the first one after the fixed columns.
        QTRY_COMPARE_WITH_TIMEOUT(model->columnCount(), DataEntryModel::FirstFieldColumn + 1, 30000);
        QCOMPARE(model->headerData(DataEntryModel::FirstFieldColumn, Qt::Horizontal).toString(), QStringLiteral("title"));
        // contains() compares whole entries, so this waits for a title that exists and is empty.
        // "dc:title=Minutes" would not match.
        QTRY_VERIFY_WITH_TIMEOUT(topFields(client, ids[1]).contains("dc:title="), 30000);
        for (int row = 0; row < 3; ++row) {
            const QStringList fields = topFields(client, ids[row]);
            // filter() matches part of an entry, so it counts empty and filled titles alike.
            // Exactly one means the title is neither missing nor doubled, and "Minutes" may appear
            // on the first record only.
            QCOMPARE(fields.filter(QStringLiteral("dc:title=")).size(), 1);
            QCOMPARE(fields.contains("dc:title=Minutes"), row == 0);
        }
        // The folders were not listed, and got nothing.
        container.read(recordTypesProvider)->set(2);
        // The two rows are the collection folder and its subfolder. The id is waited for as well,
        // since the next line reads a record by it.
        QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() == 2 && model->recordId(1) > 0, 30000);
        QVERIFY(topFields(client, model->recordId(0)).filter("dc:title").isEmpty());
        // The title is a column the user types into; Details show it.
        container.read(recordTypesProvider)->set(1);
        QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() == 3 && model->recordId(2) > 0, 30000);
        const QModelIndex cell = model->index(1, DataEntryModel::FirstFieldColumn);
        QVERIFY(model->flags(cell) & Qt::ItemIsEditable);
        MetadataTreeModel details;
        // The record is fetched again and given to the tree model of the details, which must have
        // a node for the title even though its value is empty.
        v1::GetRecordRequest get;
        get.set_id(ids[1]);
        const auto record = await<v1::GetRecordResponse>(
            [&](QObject *context, auto done) { client.getRecord(get, context, done); });
        QVERIFY(record && record->ok());
        details.setMetadata(record->value().metadata(), {});
        QVERIFY(details.indexOf(NodePath{{"dc", "title", 0}}).isValid());

        // The callback writes to this local variable, so the test waits for it before returning.
        bool stopped = false;
        client.shutdown(v1::ShutdownRequest(), &container, [&stopped](const auto &) { stopped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
    }

    // The steps build on each other: the ingest gives the records, the two jobs give the checksum
    // groups, the dialog turns schema nodes into columns, and the rename is typed into one of
    // those columns.
    void chooseChecksumColumnsAndRenameARecord()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        writeLetters(collection);

        RealSession session;
        auto &[server, client, container] = session;
        QVERIFY(server.started());

        QVERIFY(addPath(client, collection));
        // The order of the jobs matters. The paths below expect SHA256 as checksum 0 and MD5 as
        // checksum 1.
        QVERIFY(runJob(client, "sha256"));
        QVERIFY(runJob(client, "md5"));

        // Stands in for the workspace's input tree, which shows input names.
        QObject inputTree;
        // Counts the changes announced for the input records. Only the growth after the rename is
        // checked, not a fixed number.
        int inputListings = 0;
        container.watch(inputRecordsProvider, &inputTree, [&inputListings] { ++inputListings; });

        DataEntryPage page(container);
        page.resize(1200, 800);
        page.show();
        DataEntryTable *table = page.table();
        DataEntryModel *model = table->model();
        QTRY_VERIFY_WITH_TIMEOUT(table->showsRows(), 30000);
        // The folder, its subfolder and two files; never the root.
        QCOMPARE(model->rowCount(), 4);

        page.commandBar()->item("Choose fields")->trigger();
        auto *dialog = page.findChild<SchemaDetails *>();
        QVERIFY(dialog);
        // The schema is loaded after the dialog opens, and indexOf() can find the nodes only once
        // it is there.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isLoaded(), 30000);
        const NodePath inputName{{"orvane", "input_name", 0}};
        // Each checksum group of the schema is known by its algorithm too.
        const NodePath firstAlgorithm{{"orvane", "checksum", 0, "SHA256"}, {"orvane", "algorithm", 0}};
        // Both entries carry index 1: the second checksum group and the algorithm that belongs to
        // it.
        const NodePath secondAlgorithm{{"orvane", "checksum", 1, "MD5"}, {"orvane", "algorithm", 1}};
        // The nodes are clicked in an order that differs from the schema's, because the columns
        // must follow the clicks: MD5 in column 2, SHA256 in column 3 and the input name in column
        // 4.
        for (const NodePath &path : {secondAlgorithm, firstAlgorithm, inputName}) {
            const QModelIndex node = dialog->schemaModel()->indexOf(path);
            QVERIFY2(node.isValid(), qPrintable(path.last().name));
            // The click goes to the viewport, which receives an item view's mouse events, and to
            // the middle of the check box, because the box is what selects a node.
            QTest::mouseClick(dialog->schemaView()->viewport(), Qt::LeftButton, {},
                              dialog->schemaView()->checkRect(node).center());
        }
        dialog->confirmButton()->click();
        QCOMPARE(container.read(fieldpathsProvider)->asSelection(), (QList<NodePath>{secondAlgorithm, firstAlgorithm, inputName}));
        // Type and path, then the three chosen fields.
        QCOMPARE(model->columnCount(), 5);

        int minutes = -1;
        // The row is found by its path, so no sort order is assumed. The lambda runs again at each
        // poll, and also waits for column 4 because values may arrive after the paths. While
        // `minutes` is -1 the && stops before that row is used.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->index(row, DataEntryModel::PathColumn).data().toString().endsWith("/minutes.txt"))
                    minutes = row;
            }
            return minutes >= 0 && !model->index(minutes, 4).data().toString().isEmpty();
        }(), 30000);
        QCOMPARE(model->index(minutes, DataEntryModel::TypeColumn).data().toString(), QStringLiteral("file"));
        QCOMPARE(model->index(minutes, 4).data().toString(), QStringLiteral("minutes.txt"));
        QCOMPARE(model->index(minutes, 3).data().toString(), QStringLiteral("SHA256"));
        // The second template's algorithm is the one below the second checksum.
        QCOMPARE(model->index(minutes, 2).data().toString(), QStringLiteral("MD5"));
        // Two columns are named "algorithm", and the header adds the checksum's algorithm to tell
        // them apart.
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("algorithm (MD5)"));

        // Rename the file through its name cell, as a user types.
        const int id = model->recordId(minutes);
        QVERIFY(id > 0);
        const QModelIndex nameCell = model->index(minutes, 4);
        table->view()->scrollTo(nameCell);
        table->view()->edit(nameCell);
        auto *box = qobject_cast<QLineEdit *>(table->view()->indexWidget(nameCell));
        QVERIFY(box);
        // Taken before the first key, so that a higher count later can only come from a listing
        // made after the typing began.
        const int listingsBefore = inputListings;
        // The box opens with its text selected, so the first key replaces "minutes.txt" and no
        // deleting is needed. Each of the ten keys changes the text, from "a" up to "agenda.txt".
        QTest::keyClicks(box, "agenda.txt");
        QCOMPARE(box->text(), QStringLiteral("agenda.txt"));

        v1::GetRecordRequest get;
        get.set_id(id);
        // The server is asked again until it holds the complete name. A record read midway may
        // still have a shorter text such as "agend", which counts as not yet done.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            const auto record = await<v1::GetRecordResponse>(
                [&](QObject *context, auto done) { client.getRecord(get, context, done); });
            if (!record || !record->ok())
                return false;
            for (const v1::Metadata &node : record->value().metadata()) {
                if (node.field().namespace_() == "orvane" && node.field().name() == "input_name")
                    return node.field().value() == "agenda.txt";
            }
            return false;
        }(), 30000);
        // Every keystroke refreshed the input tree; the last listing shows the new name.
        QTRY_VERIFY_WITH_TIMEOUT(inputListings > listingsBefore, 30000);
        InputRecords *input = container.find(inputRecordsProvider);
        // A higher count may belong to an early keystroke. This waits for a listing that has data,
        // is not being reloaded and contains the final name.
        QTRY_VERIFY_WITH_TIMEOUT(input->value().hasData() && !input->value().isLoading()
                                     && findNamed(*input->value().data().root, "agenda.txt"), 30000);
        QVERIFY(!findNamed(*input->value().data().root, "minutes.txt"));

        bool stopped = false;
        client.shutdown(v1::ShutdownRequest(), &container, [&stopped](const auto &) { stopped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
        // The reply to the shutdown can arrive before the process has ended, and the exit code
        // means something only after that.
        QTRY_COMPARE_WITH_TIMEOUT(server.process().state(), QProcess::NotRunning, 30000);
        QCOMPARE(server.process().exitCode(), 0);
    }
};

QTEST_MAIN(TestDataEntryEndToEnd)
#include "tst_data_entry_end_to_end.moc"
