// Starts this run's own orvaneServer.
#ifndef ORVANE_FRONTEND_SERVER_LAUNCH_H
#define ORVANE_FRONTEND_SERVER_LAUNCH_H

#include <QByteArray>
#include <QProcess>
#include <QString>

// The server program: the one beside this executable, else the one on PATH;
// empty when there is neither.
QString findServerProgram();

// The server of one run of the application, shared with no other program: on
// a loopback port that is free at launch, answering only calls that carry a
// token made afresh for it, and ending when this process ends, however it
// ends. Not waited for: the client's first calls wait until it listens.
// Create on the main thread, which the server watches.
class ServerLaunch
{
public:
    // Starts `program`. A failure is not reported: the trees stay empty. No
    // server is started without a token, since it would serve every user.
    explicit ServerLaunch(const QString &program);
    // Ends the server if it still runs: it belongs to this run alone.
    ~ServerLaunch();

    // "localhost:<port>", for the client.
    QString target() const;
    // For the client to send with every call.
    QByteArray token() const { return m_token; }

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_token;
};

#endif
