// The application keeps its records in a workspace file, as main() builds it,
// against the real orvaneServer on a real X display (run under xvfb-run): the
// default workspace of a first run, records that outlive the window, the File
// menu's Open and Save as, and workspaces the server will not open because
// they are unreadable or another server holds them.
#include "client/orvane_service_client.h"
#include "desktop_session.h"
#include "file/file_menu.h"
#include "file/recent_workspaces.h"
#include "file/workspace_controller.h"
#include "file/workspace_places.h"
#include "home/home_page.h"
#include "my_app.h"
#include "tests/file_pickers.h"
#include "tests/real_server.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_page.h"
#include "workspace/records_tree.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>
#include <optional>

namespace v1 = orvane::v1;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString titled(const QString &name)
{
    return name + QStringLiteral(" — Orvane");
}

// The application as main() builds it, on the workspace it starts on.
struct Desktop
{
    DesktopSession session{*qobject_cast<QApplication *>(QCoreApplication::instance()), startingWorkspace()};
    MyApp window{session.container()};
    WorkspaceController workspaces{session, window};

    Desktop() { window.show(); }
    ~Desktop()
    {
        // Closing runs the exit handshake, as a user's close does.
        window.close();
        waitFor([this] { return !window.isVisible(); });
    }

    // Once the window is on the workspace named `name`: titled so, opened,
    // and first among the recent ones.
    bool isOn(const QString &name)
    {
        return waitFor([&] {
            return window.windowTitle() == titled(name) && !session.isSwitching()
                   && recentWorkspaces().value(0) == session.workspace();
        });
    }

    RecordsPage *page() const { return qobject_cast<RecordsPage *>(window.homePage()->body()); }
    FileMenu *menu() const { return workspaces.menu(); }

    // The record named `name` in the input tree, once the pages show it.
    bool showsInput(const QString &name) const
    {
        return waitFor([&] {
            return page() && page()->inputTree()->model()->findNamed(name).isValid();
        });
    }

    // The file the server keeps its records in, as it says.
    QString serverWorkspace()
    {
        const auto reply = await<v1::GetWorkspaceResponse>([&](QObject *context, auto done) {
            session.client().getWorkspace(v1::GetWorkspaceRequest(), context, done);
        });
        return reply && reply->ok() ? QString::fromStdString(reply->value().path()) : QString();
    }

    QMessageBox *refusal() const
    {
        auto *box = window.findChild<QMessageBox *>(QStringLiteral("workspaceRefusal"));
        return box && box->isVisible() ? box : nullptr;
    }
};

// A server of the test's own keeping its records in `workspace`, once it
// answers: it holds the file from then on.
class HeldWorkspace
{
public:
    explicit HeldWorkspace(const QString &workspace)
        : m_server({QStringLiteral("-workspace"), workspace}), m_client(m_server.target())
    {
        m_client.setToken(RealServer::token());
        m_client.setWaitsForServerAtStart(true);
    }

    bool answers()
    {
        const auto reply = await<v1::GetWorkspaceResponse>([&](QObject *context, auto done) {
            m_client.getWorkspace(v1::GetWorkspaceRequest(), context, done);
        });
        return m_server.started() && reply && reply->ok();
    }
    OrvaneServiceClient &client() { return m_client; }
    qint64 pid() { return m_server.process().processId(); }

    bool shutDown()
    {
        await<v1::ShutdownResponse>([&](QObject *context, auto done) {
            m_client.shutdown(v1::ShutdownRequest(), context, done);
        });
        QProcess &process = m_server.process();
        // The event loop may already have seen it end.
        return waitFor([&] { return process.state() == QProcess::NotRunning; })
               && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    RealServer m_server;
    OrvaneServiceClient m_client;
};

} // namespace

class TestDesktopWorkspaces : public QObject
{
    Q_OBJECT

private slots:
    // Each case is a first run of its own: a home, data and settings of its own.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("HOME", QFile::encodeName(m_home->path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("data"))));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home->filePath(QStringLiteral("config")));
        m_collection = m_home->filePath(QStringLiteral("collection"));
        writeLetters(m_collection);
    }

    void firstRunOpensTheDefaultWorkspace_data()
    {
        QTest::addColumn<bool>("xdgDataHome");
        QTest::addColumn<QString>("data");
        QTest::newRow("XDG_DATA_HOME set") << true << QStringLiteral("data");
        QTest::newRow("XDG_DATA_HOME not set") << false << QStringLiteral(".local/share");
    }

    void firstRunOpensTheDefaultWorkspace()
    {
        QFETCH(bool, xdgDataHome);
        QFETCH(QString, data);
        if (!xdgDataHome)
            qunsetenv("XDG_DATA_HOME");
        const QString expected = m_home->filePath(data + QStringLiteral("/orvane/workspaces/Workspace.orvane"));
        Desktop desktop;
        QCOMPARE(desktop.session.workspace(), expected);
        QVERIFY(desktop.isOn(QStringLiteral("Workspace")));
        QVERIFY(QFileInfo(expected).isFile());
        QCOMPARE(desktop.serverWorkspace(), expected);
        QCOMPARE(recentWorkspaces(), QStringList{expected});
        QTRY_VERIFY_WITH_TIMEOUT(desktop.page()->inputTree()->showsTree(), 30000);
        QVERIFY(!desktop.refusal());

        // The next new one takes the next free name beside it.
        desktop.menu()->newAction()->trigger();
        QVERIFY(desktop.isOn(QStringLiteral("Workspace 2")));
        QCOMPARE(desktop.session.workspace(), QFileInfo(expected).dir().filePath(QStringLiteral("Workspace 2.orvane")));
        QCOMPARE(desktop.serverWorkspace(), desktop.session.workspace());
    }

    void recordsOutliveTheWindow()
    {
        const QString transfers = m_home->filePath(QStringLiteral("transfers"));
        {
            Desktop desktop;
            QVERIFY(addPath(desktop.session.client(), m_collection));
            v1::UpdateFieldRequest request;
            request.set_id(2);
            request.set_overwrite(true);
            request.mutable_field()->set_namespace_("orvane");
            request.mutable_field()->set_name("output_location");
            request.mutable_field()->set_value(transfers.toStdString());
            const auto set = await<v1::UpdateFieldResponse>([&](QObject *context, auto done) {
                desktop.session.client().updateField(request, context, done);
            });
            QVERIFY(set && set->ok());
        }
        Desktop again;
        QCOMPARE(again.session.workspace(), recentWorkspaces().value(0));
        QVERIFY(again.isOn(QStringLiteral("Workspace")));
        QVERIFY(again.showsInput(QStringLiteral("to-the-mayor.txt")));
        QVERIFY(again.showsInput(QStringLiteral("minutes.txt")));
        // Where the next commit goes is said again, not only after it is set.
        auto *location = again.window.findChild<QLabel *>(QStringLiteral("outputLocation"));
        QVERIFY(location);
        QTRY_COMPARE_WITH_TIMEOUT(location->toolTip(), QStringLiteral("Commits to ") + transfers, 30000);
    }

    // A full disk under the workspace stays said in the status bar until a
    // write succeeds again: the server refuses changes meanwhile.
    void aFullDiskIsToldUntilTheWorkspaceWritesAgain()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QByteArray small = QFile::encodeName(m_home->filePath(QStringLiteral("small")));
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(small)));
        QVERIFY2(mount("tmpfs", small.constData(), "tmpfs", 0, "size=4m") == 0, std::strerror(errno));
        struct Unmount
        {
            QByteArray at;
            ~Unmount() { umount2(at.constData(), MNT_DETACH); }
        } unmount{small};
        qputenv("XDG_DATA_HOME", small);
        const QString filler = QString::fromLocal8Bit(small) + QStringLiteral("/filler");
        Desktop desktop;
        QVERIFY(desktop.isOn(QStringLiteral("Workspace")));
        QVERIFY(addPath(desktop.session.client(), m_collection));
        {
            QFile fill(filler);
            QVERIFY(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (fill.write(block) == block.size()) {
            }
        }
        const auto describe = [&](const std::string &value) {
            v1::UpdateFieldRequest request;
            request.set_id(2);
            request.set_overwrite(true);
            request.mutable_field()->set_namespace_("dc");
            request.mutable_field()->set_name("description");
            request.mutable_field()->set_value(value);
            const auto reply = await<v1::UpdateFieldResponse>([&](QObject *context, auto done) {
                desktop.session.client().updateField(request, context, done);
            });
            return reply && reply->ok();
        };
        QVERIFY(!describe(std::string(200000, 'd')));
        auto *unwritable = desktop.window.findChild<QLabel *>(QStringLiteral("workspaceUnwritable"));
        QVERIFY(unwritable);
        QTRY_VERIFY_WITH_TIMEOUT(unwritable->isVisible(), 30000);
        QVERIFY2(unwritable->text().contains(QStringLiteral("No space left on device")), qPrintable(unwritable->text()));
        QVERIFY(QFile::remove(filler));
        QVERIFY(describe("short"));
        QTRY_VERIFY_WITH_TIMEOUT(!unwritable->isVisible(), 30000);
    }

    void openSwitchesToAnotherWorkspace()
    {
        const QString other = m_home->filePath(QStringLiteral("Letters.orvane"));
        {
            HeldWorkspace filler(other);
            QVERIFY(filler.answers());
            QVERIFY(addPath(filler.client(), m_collection));
            QVERIFY(filler.shutDown());
        }
        Desktop desktop;
        QVERIFY(desktop.isOn(QStringLiteral("Workspace")));
        const QString first = desktop.session.workspace();
        // The analysis page stays the page shown.
        desktop.window.homePage()->navigation()->button(1)->click();

        desktop.menu()->openAction()->trigger();
        QVERIFY(answerPicker(other));
        QVERIFY(desktop.isOn(QStringLiteral("Letters")));
        QCOMPARE(desktop.session.workspace(), other);
        QCOMPARE(desktop.serverWorkspace(), other);
        QVERIFY(desktop.window.homePage()->navigation()->button(1)->isChecked());
        desktop.window.homePage()->navigation()->button(0)->click();
        QVERIFY(desktop.showsInput(QStringLiteral("to-the-mayor.txt")));
        QVERIFY(desktop.page()->isEnabled());

        // The one left is the first of the recent ones, and opens again from there.
        QCOMPARE(recentWorkspaces(), (QStringList{other, first}));
        emit desktop.menu()->aboutToShow();
        const QList<QAction *> recent = desktop.menu()->recentMenu()->actions();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0]->data().toString(), first);
        recent[0]->trigger();
        QVERIFY(desktop.isOn(QStringLiteral("Workspace")));
        QTRY_VERIFY_WITH_TIMEOUT(desktop.page()->inputTree()->showsTree(), 30000);
        QVERIFY(!desktop.page()->inputTree()->model()->findNamed(QStringLiteral("minutes.txt")).isValid());
    }

    void saveAsGoesOnInTheCopy()
    {
        const QString copy = m_home->filePath(QStringLiteral("Transfer 2024.orvane"));
        const QString more = m_home->filePath(QStringLiteral("more"));
        QVERIFY(QDir().mkpath(more));
        writeFile(more + QStringLiteral("/agenda.txt"), "2 March\n");
        QString original;
        {
            Desktop desktop;
            QVERIFY(desktop.isOn(QStringLiteral("Workspace")));
            original = desktop.session.workspace();
            QVERIFY(addPath(desktop.session.client(), m_collection));

            desktop.menu()->saveAsAction()->trigger();
            // Typed without its suffix, which the picker adds.
            QVERIFY(answerPicker(m_home->filePath(QStringLiteral("Transfer 2024"))));
            QVERIFY(desktop.isOn(QStringLiteral("Transfer 2024")));
            QCOMPARE(desktop.session.workspace(), copy);
            QCOMPARE(desktop.serverWorkspace(), copy);
            QVERIFY(desktop.showsInput(QStringLiteral("to-the-mayor.txt")));
            QCOMPARE(recentWorkspaces(), (QStringList{copy, original}));
            // Work goes on in the copy.
            QVERIFY(addPath(desktop.session.client(), more));
        }

        // The next start opens the copy, which holds both; the original
        // holds what it held when the copy was made.
        Desktop again;
        QCOMPARE(again.session.workspace(), copy);
        QVERIFY(again.showsInput(QStringLiteral("agenda.txt")));
        QVERIFY(again.showsInput(QStringLiteral("minutes.txt")));
        again.menu()->openAction()->trigger();
        QVERIFY(answerPicker(original));
        QVERIFY(again.isOn(QStringLiteral("Workspace")));
        QVERIFY(again.showsInput(QStringLiteral("minutes.txt")));
        QVERIFY(!again.page()->inputTree()->model()->findNamed(QStringLiteral("agenda.txt")).isValid());
    }

    void anUnreadableWorkspaceIsToldAndANewOneOffered()
    {
        const QString unreadable = m_home->filePath(QStringLiteral("Noise.orvane"));
        QByteArray noise(5000, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        writeFile(unreadable, noise);
        noteOpenedWorkspace(unreadable);

        Desktop desktop;
        QTRY_VERIFY_WITH_TIMEOUT(desktop.refusal(), 30000);
        QMessageBox *box = desktop.refusal();
        QCOMPARE(box->informativeText(),
                 QStringLiteral("workspace \"%1\": not an Orvane workspace (not an SQLite database)").arg(unreadable));
        QVERIFY(box->text().contains(QStringLiteral("Noise")));
        QCOMPARE(desktop.window.windowTitle(), QStringLiteral("Orvane"));
        QAbstractButton *fresh = box->defaultButton();
        QCOMPARE(fresh->text(), QStringLiteral("New workspace"));
        fresh->click();
        QVERIFY(desktop.isOn(QStringLiteral("Workspace")));
        QTRY_VERIFY_WITH_TIMEOUT(desktop.page()->inputTree()->showsTree(), 30000);
        QVERIFY(!desktop.refusal());
        QCOMPARE(readAll(unreadable), noise);

        // Opened from the menu, it is refused again, once, and cancelling
        // keeps the workspace in use.
        desktop.menu()->openAction()->trigger();
        QVERIFY(answerPicker(unreadable));
        QTRY_VERIFY_WITH_TIMEOUT(desktop.refusal(), 30000);
        desktop.refusal()->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY(!desktop.refusal());
        QCOMPARE(desktop.window.windowTitle(), titled(QStringLiteral("Workspace")));
        QVERIFY(desktop.page()->isEnabled());
        QVERIFY(desktop.menu()->openAction()->isEnabled());
        QCOMPARE(desktop.serverWorkspace(), desktop.session.workspace());
    }

    void aWorkspaceInUseGivesWayToANewOne()
    {
        const QString held = m_home->filePath(QStringLiteral("Held.orvane"));
        HeldWorkspace other(held);
        QVERIFY(other.answers());
        QVERIFY(addPath(other.client(), m_collection));
        noteOpenedWorkspace(held);

        {
            Desktop desktop;
            QVERIFY(desktop.isOn(QStringLiteral("Workspace")));
            const QString fresh = desktop.session.workspace();
            QCOMPARE(QFileInfo(fresh).dir().path(), workspaceFolder());
            QCOMPARE(desktop.serverWorkspace(), fresh);
            const QString notice = desktop.window.statusBar()->currentMessage();
            QVERIFY2(notice.contains(QStringLiteral("“Held”")), qPrintable(notice));
            QVERIFY2(notice.contains(QStringLiteral("in use by process %1").arg(other.pid())), qPrintable(notice));
            QVERIFY2(notice.contains(QStringLiteral("“Workspace”")), qPrintable(notice));
            QVERIFY(!desktop.refusal());
            QTRY_VERIFY_WITH_TIMEOUT(desktop.page()->inputTree()->showsTree(), 30000);
            QVERIFY(!desktop.page()->inputTree()->model()->findNamed(QStringLiteral("minutes.txt")).isValid());
            QCOMPARE(recentWorkspaces(), (QStringList{fresh, held}));
        }
        // The other server's work is untouched.
        QVERIFY(other.shutDown());
    }

    void aRefusalIsReadFromTheServersLastLine_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("inUse");
        const QString file = QStringLiteral("workspace \"/w/a.orvane\": ");
        QTest::newRow("in use") << 1 << file + QStringLiteral("in use by process 1234") << true << true;
        QTest::newRow("not a workspace")
            << 1 << file + QStringLiteral("not an Orvane workspace (not an SQLite database)") << true << false;
        QTest::newRow("damaged") << 1 << file + QStringLiteral("damaged: truncated") << true << false;
        QTest::newRow("another file") << 1 << QStringLiteral("workspace \"/w/b.orvane\": in use by process 1")
                                      << false << false;
        QTest::newRow("a port in use")
            << 1 << QStringLiteral("grpc server tcp failure: listen tcp [::1]:5: bind: Address already in use")
            << false << false;
        QTest::newRow("another status") << 2 << file + QStringLiteral("in use by process 1234") << false << false;
    }

    void aRefusalIsReadFromTheServersLastLine()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        QFETCH(bool, refused);
        QFETCH(bool, inUse);
        const std::optional<WorkspaceRefusal> refusal =
            workspaceRefusal(ServerEnd{exitCode, lastLine}, QStringLiteral("/w/a.orvane"));
        QCOMPARE(refusal.has_value(), refused);
        if (refusal) {
            QCOMPARE(refusal->message, lastLine);
            QCOMPARE(refusal->inUse, inUse);
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_collection;
};

QTEST_MAIN(TestDesktopWorkspaces)
#include "tst_desktop_workspaces.moc"
