// A whole session as a user has it, on a real X display (run under
// xvfb-run): the application started as main() starts it, with the
// orvaneServer beside it; a folder added through the file picker, a file
// ticked by its box, SHA256 run from the Actions menu, the file moved to the
// output, a new output folder named in the picker, a bag made and committed;
// then the bag is read back from disk.
#include "client/orvane_service_client.h"
#include "details/record_details_dialog.h"
#include "check_indicator.h"
#include "desktop_session.h"
#include "home/home_page.h"
#include "my_app.h"
#include "tests/file_pickers.h"
#include "tools/local_run.h"
#include "workspace/commit_notification.h"
#include "workspace/input_command_bar.h"
#include "workspace/output_command_bar.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_page.h"
#include "workspace/records_tree.h"
#include "workspace/records_tree_view.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <optional>

namespace v1 = orvane::v1;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The record's SHA256 digest, once the server holds one.
std::optional<QString> sha256Of(OrvaneServiceClient &client, int id)
{
    v1::GetRecordRequest request;
    request.set_id(id);
    std::optional<Reply<v1::GetRecordResponse>> reply;
    QObject context;
    client.getRecord(request, &context, [&reply](const Reply<v1::GetRecordResponse> &answer) { reply = answer; });
    if (!waitFor([&reply] { return reply.has_value(); }) || !reply->ok())
        return std::nullopt;
    for (const v1::Metadata &node : reply->value().metadata()) {
        if (node.field().name() != "checksum")
            continue;
        QString algorithm;
        QString hash;
        for (const v1::Metadata &child : node.children()) {
            if (child.field().name() == "algorithm")
                algorithm = QString::fromStdString(child.field().value());
            if (child.field().name() == "hash")
                hash = QString::fromStdString(child.field().value());
        }
        if (algorithm == QStringLiteral("SHA256"))
            return hash;
    }
    return std::nullopt;
}

} // namespace

class TestUserSession : public QObject
{
    Q_OBJECT

private slots:
    void addTickHashMoveBagAndCommit()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath(QStringLiteral("collection"));
        QVERIFY(QDir().mkpath(collection + QStringLiteral("/letters")));
        const QByteArray letter("Dear Mayor,\nthe bridge wants mending.\n");
        {
            QFile file(collection + QStringLiteral("/letters/to-the-mayor.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(letter);
        }
        {
            QFile file(collection + QStringLiteral("/minutes.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("1 March\n");
        }
        // A folder that does not exist yet: the picker makes it.
        const QString bag = work.filePath(QStringLiteral("transfer"));

        // As main() does.
        auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
        DesktopSession session(app, work.filePath(QStringLiteral("session.orvane")));
        OrvaneServiceClient &client = session.client();
        MyApp window(session.container());
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *page = qobject_cast<RecordsPage *>(window.homePage()->body());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->inputTree()->showsTree(), 30000);

        // Add the folder through the picker.
        QAction *addDirectory = actionNamed(page->inputBar()->addContentMenu(), QStringLiteral("Add local directory"));
        QVERIFY(addDirectory);
        addDirectory->trigger();
        QVERIFY(answerPicker(collection));
        const RecordTreeModel *input = page->inputTree()->model();
        QTRY_VERIFY_WITH_TIMEOUT(input->findNamed(QStringLiteral("to-the-mayor.txt")).isValid(), 30000);

        // Tick the letter by its box: it is ticked and no details open.
        RecordsTreeView *inputView = page->inputTree()->view();
        const QModelIndex letters = input->findNamed(QStringLiteral("letters"));
        inputView->expand(letters.parent());
        inputView->expand(letters);
        const QModelIndex letterRow = input->findNamed(QStringLiteral("to-the-mayor.txt"));
        inputView->scrollTo(letterRow);
        const int letterId = input->recordId(letterRow);
        QTRY_VERIFY(!inputView->visualRect(letterRow).isEmpty());
        const QRect box = checkIndicatorRect(inputView, letterRow);
        QVERIFY(!box.isEmpty());
        QTest::mouseClick(inputView->viewport(), Qt::LeftButton, {}, box.center());
        QCOMPARE(letterRow.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // A press that opens details does so at once, not on a later turn.
        QCoreApplication::processEvents();
        QVERIFY(!window.findChild<RecordDetailsDialog *>());

        // SHA256 from the Actions menu.
        QMenu *checksums = actionNamed(page->inputBar()->actionsMenu(), QStringLiteral("Calculate checksums"))->menu();
        QVERIFY(checksums);
        QAction *sha256 = actionNamed(checksums, QStringLiteral("SHA256"));
        QVERIFY(sha256);
        sha256->trigger();
        const QString expectedHash =
            QString::fromLatin1(QCryptographicHash::hash(letter, QCryptographicHash::Sha256).toHex());
        QTRY_COMPARE_WITH_TIMEOUT(sha256Of(client, letterId).value_or(QString()), expectedHash, 60000);

        // To the output, with the upper arrow.
        QTRY_COMPARE(input->findNamed(QStringLiteral("to-the-mayor.txt")).data(Qt::CheckStateRole).toInt(),
                     int(Qt::Checked));
        page->toOutputButton()->click();
        const RecordTreeModel *output = page->outputTree()->model();
        QTRY_VERIFY_WITH_TIMEOUT(output->findNamed(QStringLiteral("to-the-mayor.txt")).isValid(), 30000);

        // A new output folder, named in the picker.
        page->outputBar()->item(QStringLiteral("Set output directory"))->trigger();
        QVERIFY(answerPicker(bag));
        QVERIFY(QFileInfo(bag).isDir());
        QTRY_VERIFY_WITH_TIMEOUT(page->outputBar()->locationLabel()->toolTip().contains(bag), 30000);

        // Package -> Bagit, then Commit.
        QAction *bagit = actionNamed(page->outputBar()->packageMenu(), QStringLiteral("Bagit"));
        QVERIFY(bagit);
        bagit->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(output->findNamed(QStringLiteral("bagit.txt")).isValid(), 30000);
        page->outputBar()->item(QStringLiteral("Commit"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<NotificationBar *>(), 60000);
        const Notice notice = page->findChild<NotificationBar *>()->notice();
        QCOMPARE(notice.text, QStringLiteral("content successfully committed: 1 file written and verified against its source"));
        QCOMPARE(notice.severity, Notice::Success);

        // The bag on disk.
        // The ticked file comes with the folders it stood in, and nothing else.
        // The declaration ends without a line break after its second line.
        QCOMPARE(readAll(bag + QStringLiteral("/bagit.txt")),
                 QByteArray("BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8"));
        const QString payload = QStringLiteral("data/collection/letters/to-the-mayor.txt");
        QStringList files;
        for (QDirIterator it(bag, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files.append(QDir(bag).relativeFilePath(it.next()));
        files.sort();
        QCOMPARE(files, (QStringList{QStringLiteral("bagit.txt"), payload, QStringLiteral("manifest-sha256.txt")}));
        QCOMPARE(readAll(bag + QLatin1Char('/') + payload), letter);
        const QByteArray manifest = readAll(bag + QStringLiteral("/manifest-sha256.txt"));
        QVERIFY2(manifest.split('\n').contains(expectedHash.toLatin1() + ' ' + payload.toLatin1()),
                 manifest.constData());

        window.close();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    }
};

QTEST_MAIN(TestUserSession)
#include "tst_user_session.moc"
