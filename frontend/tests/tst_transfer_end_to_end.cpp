// A transfer against the real orvaneServer: jobs keep to the records the user
// kept and go past files they cannot read, saying which; the bag metadata
// form under a BagIt Profile made here, and the bag it commits.
#include "client/orvane_service_client.h"
#include "details/metadata_tree_model.h"
#include "state/provider_container.h"
#include "tests/real_server.h"
#include "tools/local_run.h"
#include "workspace/bag_metadata_form.h"
#include "workspace/input_records.h"
#include "workspace/output_command_bar.h"
#include "workspace/output_records.h"
#include "workspace/records_page.h"
#include "workspace/running_work.h"
#include "workspace/running_work_strip.h"
#include "workspace/workspace_providers.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace v1 = orvane::v1;

namespace {

// The actions of the record's ("orvane", "error") nodes.
QStringList errorActions(const v1::GetRecordResponse &record)
{
    // Walks the record's top-level nodes in the order the server sent them, so the result can be
    // compared with an ordered list. Each matching node adds the value of its "action" children; a
    // node without one adds nothing, and a record with no error nodes gives an empty list.
    QStringList actions;
    for (const v1::Metadata &node : record.metadata()) {
        if (node.field().namespace_() != "orvane" || node.field().name() != "error")
            continue;
        for (const v1::Metadata &child : node.children()) {
            if (child.field().name() == "action")
                actions.append(QString::fromStdString(child.field().value()));
        }
    }
    return actions;
}

// Finds an entry of the output bar's package menu by its exact visible text, and gives null when
// none matches. The action belongs to the page, so callers trigger it while the page is alive and
// do not delete it.
QAction *packageAction(RecordsPage &page, const QString &text)
{
    for (QAction *action : page.outputBar()->packageMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// Each slot is one long scenario with its own temporary directory and its own server session, so
// the two share no records. Steps inside a slot do depend on each other: ids, errors and notices
// made early are checked much later, and moving a step changes what the later checks mean.
class TestTransferEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // One file is unlinked and one is lost from disk, then two jobs run over what is left. The
    // test follows the single failure from the job summary to the record, the details, the notice
    // and the query behind it, and last repairs the file and runs one job again.
    void jobsLeaveRemovedFilesAloneAndGoPastUnreadableOnes()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        QVERIFY(QDir().mkpath(collection));
        // The number is padded to two digits with zeros, so the names run from letter-00.txt to
        // letter-29.txt. These readable files give the jobs something to succeed on beside the one
        // that fails.
        for (int n = 0; n < 30; ++n)
            writeFile(collection + QStringLiteral("/letter-%1.txt").arg(n, 2, 10, QLatin1Char('0')),
                      QByteArray("letter ") + QByteArray::number(n));
        writeFile(collection + "/removed.bin", QByteArray(4096, 'r'));
        writeFile(collection + "/gone.txt", "gone soon");

        RealSession session;
        auto &[server, client, container] = session;
        QVERIFY(server.started());
        QVERIFY(addPath(client, collection));
        RecordsPage page(container);
        page.resize(1200, 900);
        page.show();
        // The input listing has to be in before records are unlinked and jobs run through the same
        // provider.
        QTRY_VERIFY_WITH_TIMEOUT(container.find(inputRecordsProvider)->value().hasData(), 30000);
        // Ids are taken while each file is still listed. removed.bin is unlinked below, and only
        // the id kept here lets the end of the test fetch its record.
        const QMap<QString, int> ids = inputIds(client);
        QVERIFY(ids.contains("removed.bin") && ids.contains("gone.txt") && ids.contains("letter-00.txt"));

        // The user removes a file, then deletes it from disk; another goes
        // from disk while still in the workspace.
        container.read(inputSelectionProvider)->set({ids["removed.bin"]});
        // Empty until the callback runs, so the wait can tell "not answered yet" from an answer of
        // false.
        std::optional<bool> removed;
        container.find(inputRecordsProvider)->unlinkRecords([&](bool ok) { removed = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), 30000);
        QVERIFY(*removed);
        // Deleting after the unlink has been confirmed is what gives the test its teeth: a job
        // that still tried removed.bin would now fail on it and raise the failed count from 1 to
        // 2.
        QVERIFY(QFile::remove(collection + "/removed.bin"));
        QVERIFY(QFile::remove(collection + "/gone.txt"));

        // The second job starts only after the first has ended, which fixes the order of the error
        // nodes compared below.
        for (const QString &action : {QStringLiteral("md5"), QStringLiteral("sondrel")}) {
            // The outer optional is filled when the callback runs, the inner one only when the job
            // has a result to report. Waiting on the outer one lets a failed call show up as a
            // failed check and not as a timeout.
            std::optional<std::optional<JobResult>> result;
            container.find(inputRecordsProvider)->putAction(action, [&](std::optional<JobResult> r) { result = r; });
            QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
            QVERIFY(result->has_value());
            const JobResult &ended = **result;
            // One unreadable file does not fail the whole job: the task still ends as done and the
            // failure is told in the summary.
            QVERIFY2(ended.done, qPrintable(ended.message));
            // The removed file is not counted; the one gone from disk is named.
            QVERIFY2(ended.summary.contains(QStringLiteral(" succeeded, 1 failed: ")), qPrintable(ended.summary));
            QVERIFY2(!ended.summary.contains(QStringLiteral("removed.bin")), qPrintable(ended.summary));
            QVERIFY2(ended.summary.contains(collection + "/gone.txt (open "), qPrintable(ended.summary));
        }
        const auto gone = recordOf(client, ids["gone.txt"]);
        QVERIFY(gone);
        // Both jobs failed on the same file and each left its own node, so the second error did
        // not replace the first.
        QCOMPARE(errorActions(*gone), (QStringList{"md5", "sondrel"}));
        // Details show the error named by its action.
        MetadataTreeModel details;
        details.setMetadata(gone->metadata(), {});
        QStringList shown;
        for (int row = 0; row < details.rowCount(); ++row) {
            const QModelIndex node = details.index(row, 0);
            // The label is built from three roles of the row: "error", "orvane" and the
            // distinction "md5" give "error (orvane): md5". Without the distinction the two error
            // rows would read the same.
            shown.append(metadataLabel(node.data(MetadataTreeModel::NameRole).toString(),
                                       node.data(MetadataTreeModel::NamespaceRole).toString(),
                                       node.data(MetadataTreeModel::DistinctionRole).toString()));
        }
        QVERIFY2(shown.contains(QStringLiteral("error (orvane): md5")), qPrintable(shown.join(" | ")));
        QVERIFY2(shown.contains(QStringLiteral("error (orvane): sondrel")), qPrintable(shown.join(" | ")));
        const auto letter = recordOf(client, ids["letter-00.txt"]);
        QVERIFY(letter && errorActions(*letter).isEmpty());
        // An unlinked record can still be fetched by its id. Having neither an error nor a
        // checksum shows that both jobs passed it by.
        const auto untouched = recordOf(client, ids["removed.bin"]);
        QVERIFY(untouched);
        QVERIFY(errorActions(*untouched).isEmpty());
        QVERIFY(topValues(*untouched, "checksum").isEmpty());

        // The notices stay, say how many failed, and list those records.
        RunningWorkStrip *strip = page.runningWork();
        RunningTaskRow *md5Row = nullptr;
        // Rows in the strip are looked up by the task's index, so the md5 task is first found by
        // its keyword. Only one md5 job has run so far, so the match is unique.
        for (const RunningTask &task : container.read(runningWorkProvider)->value()) {
            if (task.work == QLatin1String("md5"))
                md5Row = strip->row(task.index);
        }
        QVERIFY(md5Row);
        // The notice ends after the count, whereas the job summary goes on with a colon and the
        // file names.
        QVERIFY2(md5Row->noticeLabel()->text().endsWith(QStringLiteral(" succeeded, 1 failed")),
                 qPrintable(md5Row->noticeLabel()->text()));
        // The button works by setting the input query, so the filter can be read back right after
        // the click, before the narrowed listing has come in.
        md5Row->recordsButton()->click();
        QCOMPARE(container.read(queryRecordsProvider)->value().value_or(QString()), QStringLiteral("Error=md5"));
        // Data alone is not enough, as the earlier unfiltered listing also counts as data. The
        // listing must carry a query and no fetch may be under way before its records are read.
        QTRY_VERIFY_WITH_TIMEOUT(container.find(inputRecordsProvider)->value().hasData()
                                     && container.find(inputRecordsProvider)->value().data().query
                                     && !container.find(inputRecordsProvider)->value().isLoading(),
                                 30000);
        QStringList listed;
        // Walks the tree with a stack instead of recursion. Only file records are collected, so
        // the folders leading down to the match do not count. Siblings come out in reverse, which
        // does not matter for the one name expected. The pointers reach into the provider's
        // listing, so no events may be processed during the walk.
        QList<const v1::ListRecordsResponse *> pending{container.find(inputRecordsProvider)->value().data().root.get()};
        while (!pending.isEmpty()) {
            const v1::ListRecordsResponse *node = pending.takeLast();
            if (node->typ() == v1::RECORD_TYPE_FILE)
                listed.append(QString::fromStdString(node->name()));
            for (const auto &child : node->children())
                pending.append(&child);
        }
        QCOMPARE(listed, QStringList{"gone.txt"});

        // Back on disk, the file is hashed, its error goes, and so does the notice.
        writeFile(collection + "/gone.txt", "back again");
        std::optional<std::optional<JobResult>> again;
        container.find(inputRecordsProvider)->putAction(QStringLiteral("md5"), [&](std::optional<JobResult> r) { again = r; });
        QTRY_VERIFY_WITH_TIMEOUT(again.has_value(), 60000);
        QVERIFY(again->has_value() && (*again)->done);
        QVERIFY2((*again)->summary.contains(QStringLiteral(" succeeded, 0 failed")), qPrintable((*again)->summary));
        // Only md5 was run again, so only its error is cleared; the one from the other job stays
        // until that job succeeds on the file.
        QCOMPARE(errorActions(*recordOf(client, ids["gone.txt"])), QStringList{"sondrel"});
        // Counts the md5 tasks still held. The new run accounts for one; a total of 2 would mean
        // the earlier failed run had kept its notice.
        int md5Notices = 0;
        for (const RunningTask &task : container.read(runningWorkProvider)->value())
            md5Notices += task.work == QLatin1String("md5");
        QCOMPARE(md5Notices, 1);
    }

    // Goes from a profile on disk to a finished bag. The first Bagit click must stop at the form
    // because required fields are empty; after saving, the same click must start the job, and the
    // commit must carry the form's values into bag-info.txt.
    void theBagFormAsksForWhatTheProfileRequiresAndTheBagHoldsIt()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        writeLetters(collection);
        const QString out = work.filePath("out");
        QVERIFY(QDir().mkpath(out));
        const QString profile = work.filePath("profile.json");
        // The fields cover the cases the form tells apart: required with a fixed list of values,
        // required free text, a required Bagging-Date that the form does not ask for, and one that
        // is only recommended.
        writeFile(profile,
                  "{\"BagIt-Profile-Info\": {\"BagIt-Profile-Identifier\": \"https://example.org/city.json\","
                  " \"BagIt-Profile-Version\": \"1.4.0\", \"Source-Organization\": \"City\", \"Version\": \"1\"},"
                  " \"Bag-Info\": {\"Source-Organization\": {\"required\": true,"
                  " \"values\": [\"City Archive\", \"County Archive\"]},"
                  " \"Contact-Name\": {\"required\": true},"
                  " \"Bagging-Date\": {\"required\": true},"
                  " \"External-Description\": {\"recommended\": true}},"
                  " \"Accept-BagIt-Version\": [\"1.0\"]}");

        RealSession session;
        auto &[server, client, container] = session;
        QVERIFY(server.started());
        QVERIFY(addPath(client, collection));
        QVERIFY(runJob(client, "sha256"));
        const QMap<QString, int> ids = inputIds(client);
        v1::LinkRecordsRequest link;
        // The same request the workspace sends when records are moved to the output: id -1, output
        // as the target graph, input as the origin, and shift set.
        link.set_id(-1);
        link.set_graph(v1::GRAPH_TYPE_OUTPUT);
        link.set_origin(v1::GRAPH_TYPE_INPUT);
        link.set_shift(true);
        link.mutable_records()->add_id(ids["minutes.txt"]);
        QVERIFY(await<v1::LinkRecordsResponse>([&](QObject *context, auto done) {
                    client.linkRecords(link, context, done);
                })->ok());
        // Record 2 is the root of the output. Its location and profile are set before the page
        // opens, so the first output listing is fetched with both in place.
        QVERIFY(updateField(client, 2, "orvane", "output_location", out.toStdString()));
        QVERIFY(updateField(client, 2, "bagit", "profile", profile.toStdString()));

        RecordsPage page(container);
        page.resize(1200, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(container.find(outputRecordsProvider)->value().hasData(), 30000);

        // Bagit with required fields missing opens the form, marked.
        packageAction(page, "Bagit")->trigger();
        // The form is searched for under the page's window, not under the page. The assignment
        // sits inside the waited condition, so the lookup is repeated on each try and the pointer
        // is kept once the form is visible.
        BagMetadataForm *form = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((form = page.window()->findChild<BagMetadataForm *>()) && form->isVisible(), 30000);
        QCOMPARE(form->profileEdit()->text(), profile);
        // The missing labels come in alphabetical order, though the profile names
        // Source-Organization first. Bagging-Date is required but not reported, and
        // External-Description is absent because it is only recommended.
        QCOMPARE(form->missing(), (QStringList{"Contact-Name", "Source-Organization"}));
        QVERIFY(form->problemLabel()->isVisible());
        QVERIFY(form->problemLabel()->text().contains("Contact-Name, Source-Organization"));
        // Required fields stand ahead of recommended ones. Only the first three labels are
        // compared, which leaves room for others after them.
        QCOMPARE(form->labels().mid(0, 3), (QStringList{"Contact-Name", "Source-Organization", "External-Description"}));
        QCOMPARE(form->labelFor("Contact-Name")->text(), QStringLiteral("Contact-Name (required)"));
        QCOMPARE(form->labelFor("External-Description")->text(), QStringLiteral("External-Description (recommended)"));
        // A non-empty style sheet is the mark on a missing field; the same check is turned round
        // once the field is filled.
        QVERIFY(!form->labelFor("Contact-Name")->styleSheet().isEmpty());
        auto *organization = qobject_cast<QComboBox *>(form->editorFor("Source-Organization"));
        QVERIFY(organization);
        // The profile allows two values and County Archive sits at index 2, so one more entry
        // comes before them at index 0.
        QCOMPARE(organization->count(), 3);
        QCOMPARE(organization->itemText(2), QStringLiteral("County Archive"));
        QVERIFY(!form->editorFor("Bagging-Date"));
        // Opening the form must not start packaging as well, so no task whose keyword begins with
        // "bagit" may exist yet.
        int jobs = 0;
        for (const RunningTask &task : container.read(runningWorkProvider)->value())
            jobs += task.work.startsWith(QLatin1String("bagit"));
        QCOMPARE(jobs, 0);

        organization->setCurrentText(QStringLiteral("City Archive"));
        auto *contact = qobject_cast<QLineEdit *>(form->editorFor("Contact-Name"));
        QVERIFY(contact);
        // Typing key by key sends the editor's own change signals, so the checks below show that
        // the missing list and the mark follow the input before anything is saved.
        QTest::keyClicks(contact, "Ada Clerk");
        QVERIFY(form->missing().isEmpty());
        QVERIFY(form->labelFor("Contact-Name")->styleSheet().isEmpty());
        form->saveButton()->click();
        // Waits until the form is gone from the window's children, not merely hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!page.window()->findChild<BagMetadataForm *>(), 30000);
        // The root is fetched anew, so the values compared are those the server stored and not
        // those the form held.
        const auto root = recordOf(client, 2);
        QVERIFY(root);
        QCOMPARE(topValues(*root, "Source-Organization"), QStringList{"City Archive"});
        QCOMPARE(topValues(*root, "Contact-Name"), QStringList{"Ada Clerk"});
        // What was left empty is not written.
        QVERIFY(topValues(*root, "External-Description").isEmpty());

        // Now Bagit packages, and the commit writes the bag.
        packageAction(page, "Bagit")->trigger();
        // The lambda is run afresh on every try, since the task list changes while the job works.
        // The commit must wait for this task to be done.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const RunningTask &task : container.read(runningWorkProvider)->value()) {
                if (task.work.startsWith(QLatin1String("bagit")) && task.state == RunningTask::Done)
                    return true;
            }
            return false;
        }(), 60000);
        std::optional<std::optional<JobResult>> committed;
        container.find(outputRecordsProvider)->putAction(QStringLiteral("commit"), [&](std::optional<JobResult> r) { committed = r; });
        QTRY_VERIFY_WITH_TIMEOUT(committed.has_value(), 60000);
        QVERIFY(committed->has_value());
        QVERIFY2((*committed)->done, qPrintable((*committed)->message));
        // The tag file lies directly in the output location, so that folder itself is the root of
        // the bag.
        QFile info(out + "/bag-info.txt");
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(info.readAll());
        // The line break after the value makes sure that nothing follows it on the line.
        QVERIFY2(text.contains("Source-Organization: City Archive\n"), qPrintable(text));
        QVERIFY2(text.contains("Contact-Name: Ada Clerk\n"), qPrintable(text));
        QVERIFY2(text.contains("BagIt-Profile-Identifier: https://example.org/city.json"), qPrintable(text));
        // The comparison is case-sensitive: "BagIt-Profile-Identifier" passes with its capital P,
        // while the workspace's own "profile" field or the path to profile.json would be caught.
        QVERIFY2(!text.contains("profile"), qPrintable(text));
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestTransferEndToEnd)
#include "tst_transfer_end_to_end.moc"
