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
#include <QMap>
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

// Asks the session's server to shut down and waits until it has exited cleanly.
inline void shutDownAndExpectCleanExit(RealSession &session)
{
    bool stopped = false;
    session.client.shutdown(orvane::v1::ShutdownRequest(), &session.container,
                            [&stopped](const auto &) { stopped = true; });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(session.server.process().state(), QProcess::NotRunning, 30000);
    QCOMPARE(session.server.process().exitCode(), 0);
}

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

// The ids of the input graph's records by display name.
inline QMap<QString, int> inputIds(OrvaneServiceClient &client)
{
    orvane::v1::ListRecordsRequest request;
    request.set_id(-1);
    request.set_graph(orvane::v1::GRAPH_TYPE_INPUT);
    request.set_display(true);
    const auto listing = await<orvane::v1::ListRecordsResponse>(
        [&](QObject *context, auto done) { client.listRecords(request, context, done); });
    QMap<QString, int> ids;
    if (!listing || !listing->ok())
        return ids;
    QList<const orvane::v1::ListRecordsResponse *> pending{&listing->value()};
    while (!pending.isEmpty()) {
        const orvane::v1::ListRecordsResponse *node = pending.takeLast();
        ids.insert(QString::fromStdString(node->name()), node->id());
        for (const auto &child : node->children())
            pending.append(&child);
    }
    return ids;
}

// Record `id` whole, or none when the call fails.
inline std::optional<orvane::v1::GetRecordResponse> recordOf(OrvaneServiceClient &client, int id)
{
    orvane::v1::GetRecordRequest request;
    request.set_id(id);
    const auto record = await<orvane::v1::GetRecordResponse>(
        [&](QObject *context, auto done) { client.getRecord(request, context, done); });
    if (!record || !record->ok())
        return std::nullopt;
    return record->value();
}

// The values of the record's top-level fields named `name`.
inline QStringList topValues(const orvane::v1::GetRecordResponse &record, const std::string &name)
{
    QStringList values;
    for (const orvane::v1::Metadata &node : record.metadata()) {
        if (node.field().name() == name)
            values.append(QString::fromStdString(node.field().value()));
    }
    return values;
}

// Writes one top-level field of record `id`, replacing its value.
inline bool updateField(OrvaneServiceClient &client, int id, const std::string &nameSpace, const std::string &name,
                        const std::string &value)
{
    orvane::v1::UpdateFieldRequest request;
    request.set_id(id);
    request.set_overwrite(true);
    request.mutable_field()->set_namespace_(nameSpace);
    request.mutable_field()->set_name(name);
    request.mutable_field()->set_value(value);
    const auto reply = await<orvane::v1::UpdateFieldResponse>(
        [&](QObject *context, auto done) { client.updateField(request, context, done); });
    return reply && reply->ok();
}

#endif
