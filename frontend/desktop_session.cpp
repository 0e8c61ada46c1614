#include "desktop_session.h"

#include "theme.h"

#include <QApplication>

DesktopSession::DesktopSession(QApplication &app)
    : m_server(findServerProgram()), m_client(m_server.target())
{
    applyLightTheme(app);
    // The server is started just before the first calls, which wait for it.
    m_client.setToken(m_server.token());
    m_client.setWaitsForServerAtStart(true);
    m_container = std::make_unique<ProviderContainer>(&m_client);
}
