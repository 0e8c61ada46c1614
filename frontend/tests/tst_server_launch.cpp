// The application as a user starts it: each one starts and owns a server of
// its own, which serves no caller without its token and ends with the
// application however that ends. Two applications used to share one server,
// and closing either left the other with empty trees.
#include "client/orvane_service_client.h"
#include "tests/real_server.h"

#include <dirent.h>
#include <signal.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace v1 = orvane::v1;

namespace {

std::string readProcFile(qint64 pid, const char *name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ProcessState
{
    std::string name;
    char state = 0;
    qint64 parent = 0;
};

std::optional<ProcessState> processState(qint64 pid)
{
    const std::string stat = readProcFile(pid, "stat");
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
        return std::nullopt;
    ProcessState found;
    found.name = stat.substr(open + 1, close - open - 1);
    found.state = stat[close + 2];
    found.parent = std::stoll(stat.substr(close + 4));
    return found;
}

// Gone, or a zombie: an orphaned server is no longer the test's to reap.
bool processEnded(qint64 pid)
{
    const std::optional<ProcessState> state = processState(pid);
    return !state || state->state == 'Z' || state->state == 'X';
}

qint64 runningChildNamed(qint64 parent, const std::string &name)
{
    qint64 found = 0;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        const qint64 pid = std::atoll(entry->d_name);
        if (pid <= 0)
            continue;
        const std::optional<ProcessState> state = processState(pid);
        if (state && state->parent == parent && state->name == name && !processEnded(pid))
            found = pid;
    }
    if (proc)
        closedir(proc);
    return found;
}

QList<QByteArray> nulSeparated(const std::string &text)
{
    QList<QByteArray> parts = QByteArray::fromStdString(text).split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// The application, started as a user starts it, on the test's (offscreen)
// platform, and the server it starts. Each has a home of its own, where it
// keeps its workspaces and settings.
class Desktop
{
public:
    Desktop()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(ORVANE_DESKTOP_BINARY));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Desktop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    qint64 pid() const { return m_process.processId(); }
    QString home() const { return m_home.path(); }

    // The server it started; 0 when none appears.
    qint64 server()
    {
        if (m_server == 0)
            waitFor([this] { return (m_server = runningChildNamed(pid(), "orvaneServer")) != 0; });
        return m_server;
    }
    // The kernel gives a process its new name before its new command line
    // and environment, so right after the server appears both may still
    // read empty for a moment: wait until they are there.
    QList<QByteArray> serverArguments()
    {
        QList<QByteArray> arguments;
        waitFor([&] { return !(arguments = nulSeparated(readProcFile(server(), "cmdline"))).isEmpty(); });
        return arguments;
    }
    QByteArray serverToken()
    {
        QByteArray token;
        waitFor([&] {
            for (const QByteArray &entry : nulSeparated(readProcFile(server(), "environ"))) {
                if (entry.startsWith("ORVANE_TOKEN="))
                    token = entry.mid(int(strlen("ORVANE_TOKEN=")));
            }
            return !token.isEmpty();
        });
        return token;
    }
    QString serverTarget()
    {
        const QList<QByteArray> arguments = serverArguments();
        const qsizetype at = arguments.indexOf("-port");
        return at >= 0 && at + 1 < arguments.size()
            ? QStringLiteral("localhost:") + QString::fromLatin1(arguments[at + 1])
            : QString();
    }

    // Ends the application with `signal` and waits for it.
    void end(int signal)
    {
        ::kill(pid(), signal);
        m_process.waitForFinished(30000);
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    qint64 m_server = 0;
};

// A listing asked of the server at `target` with `token`: ok, or the error.
Reply<v1::ListRecordsResponse> listInput(const QString &target, const QByteArray &token)
{
    OrvaneServiceClient client(target);
    client.setToken(token);
    client.setWaitsForServerAtStart(true);
    v1::ListRecordsRequest request;
    request.set_id(-1);
    request.set_graph(v1::GRAPH_TYPE_INPUT);
    request.set_display(true);
    const auto reply = await<v1::ListRecordsResponse>(
        [&](QObject *context, auto done) { client.listRecords(request, context, done); });
    return reply ? *reply : Reply<v1::ListRecordsResponse>::failure(QStringLiteral("no answer"));
}

} // namespace

class TestServerLaunch : public QObject
{
    Q_OBJECT

private slots:
    void eachApplicationStartsAndOwnsItsServer()
    {
        Desktop first;
        Desktop second;
        QVERIFY(first.server() != 0);
        QVERIFY(second.server() != 0);
        QVERIFY(first.server() != second.server());
        QVERIFY(first.serverTarget() != second.serverTarget());

        const QRegularExpression fresh(QStringLiteral("^[0-9a-f]{64}$"));
        for (Desktop *desktop : {&first, &second}) {
            const QByteArray token = desktop->serverToken();
            QVERIFY2(fresh.match(QString::fromLatin1(token)).hasMatch(), token.constData());
            const QList<QByteArray> arguments = desktop->serverArguments();
            QVERIFY(!arguments.join(' ').contains(token));
            const qsizetype at = arguments.indexOf("-parent-pid");
            QVERIFY(at >= 0 && at + 1 < arguments.size());
            QCOMPARE(arguments[at + 1].toLongLong(), desktop->pid());
            // A first run keeps its records in the default workspace.
            const qsizetype workspace = arguments.indexOf("-workspace");
            QVERIFY(workspace >= 0 && workspace + 1 < arguments.size());
            QCOMPARE(QString::fromLocal8Bit(arguments[workspace + 1]),
                     desktop->home() + QStringLiteral("/.local/share/orvane/workspaces/Workspace.orvane"));
        }
        QVERIFY(first.serverToken() != second.serverToken());

        const auto own = listInput(first.serverTarget(), first.serverToken());
        QVERIFY2(own.ok(), qPrintable(own.error()));
        const auto none = listInput(first.serverTarget(), QByteArray());
        QVERIFY(!none.ok());
        QVERIFY2(none.error().contains(QStringLiteral("authorization")), qPrintable(none.error()));
        QVERIFY(!listInput(first.serverTarget(), second.serverToken()).ok());

        // Ending one application ends its server and leaves the other's whole.
        const qint64 firstServer = first.server();
        first.end(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(firstServer), 30000);
        const auto other = listInput(second.serverTarget(), second.serverToken());
        QVERIFY2(other.ok(), qPrintable(other.error()));
        QCOMPARE(other.value().name(), std::string("Input - add content to get started"));
    }

    void theServerEndsWithItsApplication_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGKILL, as in a crash") << SIGKILL;
    }

    void theServerEndsWithItsApplication()
    {
        QFETCH(int, signal);
        Desktop desktop;
        const qint64 server = desktop.server();
        QVERIFY(server != 0);
        const auto serving = listInput(desktop.serverTarget(), desktop.serverToken());
        QVERIFY2(serving.ok(), qPrintable(serving.error()));
        desktop.end(signal);
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(server), 30000);
    }
};

QTEST_GUILESS_MAIN(TestServerLaunch)
#include "tst_server_launch.moc"
