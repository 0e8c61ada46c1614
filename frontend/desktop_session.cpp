#include "desktop_session.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "theme.h"

#include <QApplication>
#include <QTimer>

namespace v1 = orvane::v1;

namespace {

// How long a server that was asked to stop may take to write what remains
// and end before it is killed.
constexpr int stopGraceMs = 5000;

} // namespace

struct DesktopSession::Parts
{
    Parts(const QString &program, const QString &workspace, const SignatureChoice &signatures)
        : server(program, workspace, signatures), client(server.target())
    {
        // The server is started just before the first calls, which wait for it.
        client.setToken(server.token());
        client.setWaitsForServerAtStart(true);
        container = std::make_unique<ProviderContainer>(&client);
    }

    ServerLaunch server;
    OrvaneServiceClient client;
    // Made once the client carries the server's token, since it calls at
    // once; declared last, so it goes before the client it calls through.
    std::unique_ptr<ProviderContainer> container;
    // Set once its failure has been told, which happens once.
    bool reported = false;
};

DesktopSession::DesktopSession(QApplication &app, const QString &workspace, const SignatureChoice &signatures)
    : m_program(findServerProgram()), m_signatures(signatures)
{
    applyLightTheme(app);
    m_current = start(workspace, m_signatures);
}

DesktopSession::~DesktopSession()
{
    // The window's exit handshake has asked the current server to stop;
    // killing it at once could cut short what it writes last.
    if (m_current)
        m_current->server.waitForEnd(stopGraceMs);
    for (const std::unique_ptr<Parts> &parts : m_retiring)
        parts->server.waitForEnd(stopGraceMs);
}

OrvaneServiceClient &DesktopSession::client()
{
    return m_current->client;
}

ProviderContainer &DesktopSession::container()
{
    return *m_current->container;
}

QString DesktopSession::workspace() const
{
    return m_current->server.workspace();
}

void DesktopSession::open(const QString &workspace)
{
    if (isSwitching())
        return;
    m_next = start(workspace, m_signatures);
}

void DesktopSession::setSignatures(const SignatureChoice &signatures)
{
    m_signatures = signatures;
}

void DesktopSession::restart()
{
    if (isSwitching())
        return;
    Parts *old = m_current.get();
    // Its end is the moment to start again, not news.
    old->reported = true;
    m_restarting = true;
    emit restarting(old->server.workspace());
    // The workspace is held until its server has ended: a new server on it
    // before then would be refused as in use.
    const auto startAgain = [this, old] {
        if (!std::exchange(m_restarting, false))
            return;
        m_next = start(old->server.workspace(), m_signatures);
    };
    if (!old->server.isRunning()) {
        startAgain();
        return;
    }
    connect(&old->server, &ServerLaunch::ended, this, startAgain);
    QTimer::singleShot(stopGraceMs, &old->server, [old] { old->server.kill(); });
    old->client.shutdown(v1::ShutdownRequest(), this, [](const Reply<v1::ShutdownResponse> &) {});
}

void DesktopSession::saveCopyAs(const QString &path)
{
    if (isSwitching())
        return;
    m_copying = true;
    v1::SaveWorkspaceCopyRequest request;
    request.set_path(path.toStdString());
    m_current->client.saveWorkspaceCopy(
        request, this, [this, path](const Reply<v1::SaveWorkspaceCopyResponse> &reply) {
            m_copying = false;
            const QString error = reply.ok() ? QString::fromStdString(reply.value().error()) : reply.error();
            if (!error.isEmpty()) {
                emit copyFailed(path, error);
                return;
            }
            open(path);
        });
}

std::unique_ptr<DesktopSession::Parts> DesktopSession::start(const QString &workspace,
                                                            const SignatureChoice &signatures)
{
    auto parts = std::make_unique<Parts>(m_program, workspace, signatures);
    Parts *started = parts.get();
    connect(&started->server, &ServerLaunch::ended, this,
            [this, started](const ServerEnd &end) { ended(started, end); });
    // Its first answer says the server has opened the file; a server that
    // cannot ends before it listens.
    started->client.getWorkspace(v1::GetWorkspaceRequest(), &started->client,
                                 [this, started](const Reply<v1::GetWorkspaceResponse> &reply) {
                                     if (reply.ok())
                                         answered(started);
                                     else
                                         notAnswered(started, reply.error());
                                 });
    return parts;
}

void DesktopSession::answered(Parts *parts)
{
    if (parts != m_current.get() && parts != m_next.get())
        return;
    const QString workspace = parts->server.workspace();
    if (parts == m_next.get()) {
        std::unique_ptr<Parts> old = std::exchange(m_current, std::move(m_next));
        emit switched();
        retire(std::move(old));
    }
    emit opened(workspace);
}

void DesktopSession::ended(Parts *parts, const ServerEnd &end)
{
    // Files that loaded when they were chosen may since have gone or been
    // damaged; the built-in set always loads.
    const SignatureChoice signatures = parts->server.signatures();
    const std::optional<QString> signaturesReason = signatureRefusal(end);
    if (signaturesReason && !signatures.isBuiltIn() && !parts->reported
        && (parts == m_current.get() || parts == m_next.get())) {
        parts->reported = true;
        if (m_signatures == signatures)
            m_signatures = SignatureChoice();
        startBuiltIn(parts);
        emit signaturesRefused(signatures, *signaturesReason);
        return;
    }
    const QString workspace = parts->server.workspace();
    const std::optional<WorkspaceRefusal> refusal = workspaceRefusal(end, workspace);
    const QString message = !end.lastLine.isEmpty()
        ? end.lastLine
        : tr("orvaneServer ended with status %1").arg(end.exitCode);
    if (parts == m_next.get())
        forget(std::move(m_next));
    else if (parts != m_current.get() || parts->reported)
        return;
    parts->reported = true;
    // A server ends well only when asked to, which this application does
    // as its window closes.
    if (end.exitCode == 0)
        return;
    if (refusal)
        emit refused(workspace, *refusal);
    else
        emit failed(workspace, message);
}

void DesktopSession::notAnswered(Parts *parts, const QString &error)
{
    if ((parts != m_current.get() && parts != m_next.get()) || parts->reported)
        return;
    parts->reported = true;
    const QString workspace = parts->server.workspace();
    if (parts == m_next.get())
        forget(std::move(m_next));
    emit failed(workspace, error);
}

void DesktopSession::startBuiltIn(Parts *parts)
{
    std::unique_ptr<Parts> fresh = start(parts->server.workspace(), SignatureChoice());
    if (parts == m_next.get()) {
        forget(std::exchange(m_next, std::move(fresh)));
        return;
    }
    forget(std::exchange(m_current, std::move(fresh)));
    emit switched();
}

void DesktopSession::retire(std::unique_ptr<Parts> parts)
{
    Parts *old = parts.get();
    // Its end is no longer news, only the moment to let it go.
    disconnect(&old->server, nullptr, this, nullptr);
    m_retiring.push_back(std::move(parts));
    const auto letGo = [this, old] {
        for (auto it = m_retiring.begin(); it != m_retiring.end(); ++it) {
            if (it->get() == old) {
                std::unique_ptr<Parts> gone = std::move(*it);
                m_retiring.erase(it);
                forget(std::move(gone));
                return;
            }
        }
    };
    if (!old->server.isRunning()) {
        letGo();
        return;
    }
    connect(&old->server, &ServerLaunch::ended, this, letGo);
    // One that does not end in time is killed as it is let go.
    QTimer::singleShot(stopGraceMs, &old->server, letGo);
    old->client.shutdown(v1::ShutdownRequest(), this, [](const Reply<v1::ShutdownResponse> &) {});
}

void DesktopSession::forget(std::unique_ptr<Parts> parts)
{
    // Its server may be in the middle of announcing its end.
    m_forgotten.push_back(std::move(parts));
    QTimer::singleShot(0, this, [this] { m_forgotten.clear(); });
}
