#include "server_launch.h"

#include "platform/loopback.h"
#include "platform/random.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cstdint>
#include <span>

namespace {

// A server logs a line or two at start; a line longer than this is not one
// the application reads, and is not kept whole.
constexpr qsizetype longestLine = 64 * 1024;

// 256 bits from the kernel, in hexadecimal so that it travels as a header
// value; empty when the kernel gave none.
QByteArray freshToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    const orvane::Status filled = orvane::platform::FillRandom(
        std::span(reinterpret_cast<uint8_t *>(bytes.data()), static_cast<size_t>(bytes.size())));
    return filled.ok() ? bytes.toHex() : QByteArray();
}

// Every line the server logs starts with the local time it was logged at.
QString withoutTime(const QByteArray &line)
{
    static const QRegularExpression time(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    return QString::fromLocal8Bit(line).remove(time).trimmed();
}

} // namespace

QString findServerProgram()
{
    const QString name = QStringLiteral("orvaneServer");
    const QString beside = QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()});
    return beside.isEmpty() ? QStandardPaths::findExecutable(name) : beside;
}

std::optional<WorkspaceRefusal> workspaceRefusal(const ServerEnd &end, const QString &workspace)
{
    // A server that cannot open its workspace ends with status 1 before it
    // listens, its last line naming the file. The contract gives no code for
    // the reasons, so "in use" is told by the server's words.
    const QString prefix = QStringLiteral("workspace \"%1\": ").arg(workspace);
    if (end.exitCode != 1 || !end.lastLine.startsWith(prefix))
        return std::nullopt;
    const QString reason = end.lastLine.mid(prefix.size());
    return WorkspaceRefusal{end.lastLine, reason, reason.startsWith(QLatin1String("in use by "))};
}

std::optional<QString> signatureRefusal(const ServerEnd &end)
{
    // A server that cannot load its signature files ends with status 1
    // before it opens its workspace or listens; its warnings, in the same
    // form, never end it.
    const QString prefix = QStringLiteral("signature files: ");
    if (end.exitCode != 1 || !end.lastLine.startsWith(prefix)
        || end.lastLine.startsWith(prefix + QLatin1String("warning: ")))
        return std::nullopt;
    return end.lastLine.mid(prefix.size());
}

ServerLaunch::ServerLaunch(const QString &program, const QString &workspace, const SignatureChoice &signatures,
                           QObject *parent)
    : QObject(parent), m_workspace(workspace), m_signatures(signatures)
{
    connect(&m_process, &QProcess::readyReadStandardError, this, &ServerLaunch::readLog);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit ? exitCode : -1);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_lastLine = m_process.errorString();
        finish(-1);
    });

    const orvane::Result<int> port = orvane::platform::FreeLoopbackPort();
    m_token = freshToken();
    if (program.isEmpty() || !port.ok() || m_token.isEmpty()) {
        m_lastLine = program.isEmpty() ? tr("orvaneServer is neither beside orvane nor on PATH")
                     : port.ok()       ? tr("the system gave no random bytes for a token")
                                       : QString::fromStdString(port.message());
        // Reported once whoever made this launch has connected to it.
        QTimer::singleShot(0, this, [this] { finish(-1); });
        return;
    }
    m_port = port.value();
    // The environment, unlike the command line, is readable only by the user
    // who started the server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_TOKEN"), QString::fromLatin1(m_token));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(program);
    // The server ends with this process even when a signal or a crash leaves
    // no time for the exit handshake.
    QStringList arguments{QStringLiteral("-port"), QString::number(m_port),
                          QStringLiteral("-parent-pid"), QString::number(QCoreApplication::applicationPid()),
                          QStringLiteral("-workspace"), workspace};
    if (!signatures.binary.isEmpty())
        arguments << QStringLiteral("-signature-file") << signatures.binary;
    if (!signatures.container.isEmpty())
        arguments << QStringLiteral("-container-signature-file") << signatures.container;
    m_process.setArguments(arguments);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Read, not shown: a server that cannot start says why on its last line.
    m_process.start();
}

ServerLaunch::~ServerLaunch()
{
    // After the exit handshake the server is stopping on its own; one that
    // never answered would otherwise hold its port until this process ends.
    disconnect(&m_process, nullptr, this, nullptr);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void ServerLaunch::kill()
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.kill();
}

QString ServerLaunch::target() const
{
    return QStringLiteral("localhost:%1").arg(m_port);
}

bool ServerLaunch::waitForEnd(int ms)
{
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
}

void ServerLaunch::readLog()
{
    m_partialLine += m_process.readAllStandardError();
    const qsizetype lastBreak = m_partialLine.lastIndexOf('\n');
    if (lastBreak >= 0) {
        const qsizetype lineStart = m_partialLine.lastIndexOf('\n', lastBreak - 1) + 1;
        const QByteArray line = m_partialLine.mid(lineStart, lastBreak - lineStart);
        if (!line.trimmed().isEmpty())
            m_lastLine = withoutTime(line);
        m_partialLine.remove(0, lastBreak + 1);
    }
    if (m_partialLine.size() > longestLine)
        m_partialLine.clear();
}

void ServerLaunch::finish(int exitCode)
{
    if (std::exchange(m_ended, true))
        return;
    readLog();
    // A last line without its line break is still the server's last word.
    if (!m_partialLine.trimmed().isEmpty())
        m_lastLine = withoutTime(std::exchange(m_partialLine, {}));
    emit ended(ServerEnd{exitCode, m_lastLine});
}
