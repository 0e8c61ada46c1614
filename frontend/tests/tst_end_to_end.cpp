// The application against the real orvaneServer: add a folder, move a file to
// the output, set an output folder, commit, and find the file on disk; then
// close the window, which stops the server.
#include "client/orvane_service_client.h"
#include "tests/real_server.h"
#include "tools/local_run.h"
#include "home/home_page.h"
#include "my_app.h"
#include "state/provider_container.h"
#include "workspace/commit_notification.h"
#include "workspace/input_command_bar.h"
#include "workspace/output_command_bar.h"
#include "workspace/pending_choice.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_page.h"
#include "workspace/records_tree.h"
#include "workspace/workspace_providers.h"
#include "workspace/input_records.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A picker that answers `path` at once.
InputCommandBar::Picker answering(const QString &path)
{
    return [path](const QString &) {
        auto *choice = new PendingChoice;
        QMetaObject::invokeMethod(choice, [choice, path] { choice->choose({path}); }, Qt::QueuedConnection);
        return choice;
    };
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void addMoveSetCommitAndFindTheFile()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        writeLetters(collection);
        const QString out = work.filePath("out");
        QVERIFY(QDir().mkpath(out));

        RealSession session;
        auto &[server, client, container] = session;
        QVERIFY(server.started());
        MyApp window(container);
        window.show();
        auto *page = qobject_cast<RecordsPage *>(window.homePage()->body());
        QVERIFY(page);

        // The first listings go out before the server listens; they wait for
        // it and arrive without being asked for again.
        QTRY_VERIFY_WITH_TIMEOUT(page->inputTree()->showsTree(), 30000);
        QVERIFY(!container.find(inputRecordsProvider)->value().hasError());

        page->inputBar()->setPickers(answering(QString()), answering(collection));
        QAction *addDirectory = nullptr;
        for (QAction *action : page->inputBar()->addContentMenu()->actions()) {
            if (action->text() == "Add local directory")
                addDirectory = action;
        }
        addDirectory->trigger();
        const RecordTreeModel *input = page->inputTree()->model();
        QTRY_VERIFY_WITH_TIMEOUT(input->findNamed("minutes.txt").isValid(), 30000);
        QVERIFY(input->findNamed("to-the-mayor.txt").isValid());

        page->inputTree()->model()->setData(input->findNamed("to-the-mayor.txt"), Qt::Checked, Qt::CheckStateRole);
        page->toOutputButton()->click();
        const RecordTreeModel *output = page->outputTree()->model();
        QTRY_VERIFY_WITH_TIMEOUT(output->findNamed("to-the-mayor.txt").isValid(), 30000);

        page->outputBar()->setDirectoryPicker(answering(out));
        page->outputBar()->item("Set output directory")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(output->rootIndex().data().toString() != "Output"
                                     && output->rootIndex().isValid(), 30000);

        page->outputBar()->item("Commit")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<NotificationBar *>(), 60000);
        const Notice notice = page->findChild<NotificationBar *>()->notice();
        QCOMPARE(notice.text, QStringLiteral("content successfully committed: 1 file written and "
                                             "verified against its source"));
        QCOMPARE(notice.severity, Notice::Success);

        QStringList committed;
        for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            committed.append(it.next());
        QCOMPARE(committed.size(), 1);
        QVERIFY(committed[0].endsWith("/to-the-mayor.txt"));
        QFile file(committed[0]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Dear Mayor,\n"));
        // A commit empties the output tree.
        QTRY_COMPARE(page->outputTree()->model()->rowCount(output->rootIndex()), 0);

        closeAndExpectCleanExit(window, server);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
