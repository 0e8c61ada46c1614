#include "server_launch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

QString findServerProgram()
{
    const QString name = QStringLiteral("orvaneServer");
    const QString beside = QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()});
    return beside.isEmpty() ? QStandardPaths::findExecutable(name) : beside;
}

bool launchServer()
{
    const QString program = findServerProgram();
    if (program.isEmpty())
        return false;
    QProcess server;
    server.setProgram(program);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    // Detached: the server outlives no one on purpose, but the application must
    // neither wait for it nor be tied to it by a pipe.
    return server.startDetached();
}
