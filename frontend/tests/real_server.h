// Test-only: the real orvaneServer on a free port, and helpers that run the
// client's asynchronous calls to their end. For tests built with
// ORVANE_SERVER_BINARY defined.
#ifndef ORVANE_FRONTEND_TESTS_REAL_SERVER_H
#define ORVANE_FRONTEND_TESTS_REAL_SERVER_H

#include "client/orvane_service_client.h"
#include "orvane/v1/orvane.pb.h"
#include "state/provider_container.h"
#include "tools/local_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>

#include <optional>

inline void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Started on construction, with a token as the application starts its own, so
// that every call of the tests shows that the client sends it; its log goes to
// the test's standard error.
class RealServer
{
public:
    // `arguments` go after the port, such as a workspace to keep.
    explicit RealServer(const QStringList &arguments = {}) : m_port(freePort())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_TOKEN"), QString::fromLatin1(token()));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(ORVANE_SERVER_BINARY));
        m_process.setArguments(QStringList{QStringLiteral("-port"), QString::number(m_port)} + arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }

    bool started() { return m_process.waitForStarted(); }
    QString target() const { return QStringLiteral("localhost:%1").arg(m_port); }
    static QByteArray token() { return QByteArrayLiteral("end-to-end-tests-token"); }
    QProcess &process() { return m_process; }

private:
    int m_port;
    QProcess m_process;
};

// The server, a client that waits for it to listen, and the providers over
// that client; torn down in the reverse order, the server last.
struct RealSession
{
    RealServer server;
    OrvaneServiceClient client{server.target()};
    ProviderContainer container{&client};

    RealSession()
    {
        client.setToken(server.token());
        client.setWaitsForServerAtStart(true);
    }
};

// Closes the application's window, which asks the server to shut down, and
// checks that the server then exits cleanly.
inline void closeAndExpectCleanExit(QWidget &window, RealServer &server)
{
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    // The event loop may already have seen the process end.
    QTRY_COMPARE_WITH_TIMEOUT(server.process().state(), QProcess::NotRunning, 30000);
    QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process().exitCode(), 0);
}

// Two letters in two folders: "letters/to-the-mayor.txt" and "minutes.txt".
inline void writeLetters(const QString &collection)
{
    QVERIFY(QDir().mkpath(collection + "/letters"));
    writeFile(collection + "/letters/to-the-mayor.txt", "Dear Mayor,\n");
    writeFile(collection + "/minutes.txt", "1 March\n");
}

// Runs one asynchronous call of the client to its end.
template <typename Response, typename Start>
std::optional<Reply<Response>> await(Start start)
{
    std::optional<Reply<Response>> reply;
    QObject context;
    start(&context, [&reply](const Reply<Response> &answer) { reply = answer; });
    waitFor([&reply] { return reply.has_value(); });
    return reply;
}

inline bool runTask(OrvaneServiceClient &client, int task)
{
    const auto status = await<orvane::v1::GetStatusResponse>(
        [&](QObject *context, auto done) { client.waitForStatus(task, context, done); });
    return status && status->ok() && status->value().status() == orvane::v1::STATUS_TYPE_DONE;
}

// Adds a file or folder to the input graph and waits for the ingest to end.
inline bool addPath(OrvaneServiceClient &client, const QString &path)
{
    orvane::v1::PutFilePathRequest request;
    request.set_path(path.toStdString());
    const auto put = await<orvane::v1::PutFilePathResponse>(
        [&](QObject *context, auto done) { client.putFilePath(request, context, done); });
    return put && put->ok() && runTask(client, put->value().status());
}

inline bool runJob(OrvaneServiceClient &client, const char *action)
{
    orvane::v1::PutJobRequest request;
    request.set_action(action);
    const auto put = await<orvane::v1::PutJobResponse>(
        [&](QObject *context, auto done) { client.putJob(request, context, done); });
    return put && put->ok() && runTask(client, put->value().status());
}

#endif
