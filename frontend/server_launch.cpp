#include "server_launch.h"

#include "platform/loopback.h"
#include "platform/random.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstdint>
#include <span>

namespace {

// 256 bits from the kernel, in hexadecimal so that it travels as a header
// value; empty when the kernel gave none.
QByteArray freshToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    const orvane::Status filled = orvane::platform::FillRandom(
        std::span(reinterpret_cast<uint8_t *>(bytes.data()), static_cast<size_t>(bytes.size())));
    return filled.ok() ? bytes.toHex() : QByteArray();
}

} // namespace

QString findServerProgram()
{
    const QString name = QStringLiteral("orvaneServer");
    const QString beside = QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()});
    return beside.isEmpty() ? QStandardPaths::findExecutable(name) : beside;
}

ServerLaunch::ServerLaunch(const QString &program)
{
    const orvane::Result<int> port = orvane::platform::FreeLoopbackPort();
    m_token = freshToken();
    if (program.isEmpty() || !port.ok() || m_token.isEmpty())
        return;
    m_port = port.value();
    // The environment, unlike the command line, is readable only by the user
    // who started the server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_TOKEN"), QString::fromLatin1(m_token));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(program);
    // The server ends with this process even when a signal or a crash leaves
    // no time for the exit handshake.
    m_process.setArguments({QStringLiteral("-port"), QString::number(m_port),
                            QStringLiteral("-parent-pid"),
                            QString::number(QCoreApplication::applicationPid())});
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start();
}

ServerLaunch::~ServerLaunch()
{
    // After the exit handshake the server is stopping on its own; one that
    // never answered would otherwise hold its port until this process ends.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString ServerLaunch::target() const
{
    return QStringLiteral("localhost:%1").arg(m_port);
}
