// Starts this run's own orvaneServer on a workspace file, with the PRONOM
// signature files the user chose.
#ifndef ORVANE_FRONTEND_SERVER_LAUNCH_H
#define ORVANE_FRONTEND_SERVER_LAUNCH_H

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <optional>

// The server program: the one beside this executable, else the one on PATH;
// empty when there is neither.
QString findServerProgram();

// How a server ended: its exit code (-1 after a crash or when it never
// started) and the last line it logged, without the time it was logged at.
struct ServerEnd
{
    int exitCode = -1;
    QString lastLine;
};

// Why a server would not open its workspace file, in its own words.
struct WorkspaceRefusal
{
    // The server's line: `workspace "FILE": reason`.
    QString message;
    // What follows the file's name.
    QString reason;
    // Another server holds the file; nothing is wrong with it.
    bool inUse = false;
};

// The refusal `end` tells of, if the server ended because it could not open
// `workspace`. The server says so only in its log, in a fixed form.
std::optional<WorkspaceRefusal> workspaceRefusal(const ServerEnd &end, const QString &workspace);

// PRONOM signature files a server identifies with, each in place of the
// matching part of the set built into it; an empty path keeps that part.
struct SignatureChoice
{
    QString binary;    // a DROID_SignatureFile_V*.xml
    QString container; // a container-signature-*.xml

    bool isBuiltIn() const { return binary.isEmpty() && container.isEmpty(); }
    bool operator==(const SignatureChoice &) const = default;
};

// Why the server would not load its signature files, in its own words
// (naming the file, and the line or signature where it applies), if that is
// why it ended.
std::optional<QString> signatureRefusal(const ServerEnd &end);

// The server of one run of the application, shared with no other program: on
// a loopback port that is free at launch, answering only calls that carry a
// token made afresh for it, keeping its records in `workspace`, identifying
// with `signatures`, and ending when this process ends, however it ends. Not
// waited for: the client's first calls wait until it listens. Create on the main thread, which the server
// watches.
class ServerLaunch : public QObject
{
    Q_OBJECT

public:
    // Starts `program`; a failure to start is reported by `ended`. No server
    // is started without a token, since it would serve every user.
    ServerLaunch(const QString &program, const QString &workspace, const SignatureChoice &signatures,
                 QObject *parent = nullptr);
    // Kills the server if it still runs: it belongs to this run alone.
    ~ServerLaunch() override;

    // "localhost:<port>", for the client.
    QString target() const;
    // For the client to send with every call.
    QByteArray token() const { return m_token; }
    QString workspace() const { return m_workspace; }
    SignatureChoice signatures() const { return m_signatures; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Blocks until the server has ended, at most `ms`; false if it still runs.
    bool waitForEnd(int ms);
    // Ends the server at once, without its exit handshake; `ended` follows.
    void kill();

signals:
    // Once, when the server has ended or could not be started.
    void ended(const ServerEnd &end);

private:
    void readLog();
    void finish(int exitCode);

    QProcess m_process;
    QString m_workspace;
    SignatureChoice m_signatures;
    int m_port = 0;
    QByteArray m_token;
    // What the server logged since its last whole line, and that line.
    QByteArray m_partialLine;
    QString m_lastLine;
    bool m_ended = false;
};

#endif
