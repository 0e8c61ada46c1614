// The desktop application's parts, wired as it starts: its own orvaneServer,
// the client that talks to it, and the state the window reads. main() and the
// whole-session test build the same session from here.
#ifndef ORVANE_FRONTEND_DESKTOP_SESSION_H_
#define ORVANE_FRONTEND_DESKTOP_SESSION_H_

#include "client/orvane_service_client.h"
#include "server_launch.h"
#include "state/provider_container.h"

#include <memory>

class QApplication;

class DesktopSession
{
public:
    // Starts the server and themes `app`; the client's first calls wait for
    // the server to listen.
    explicit DesktopSession(QApplication &app);

    OrvaneServiceClient &client() { return m_client; }
    ProviderContainer &container() { return *m_container; }

private:
    ServerLaunch m_server;
    OrvaneServiceClient m_client;
    // Made once the client carries the server's token, since it calls at
    // once; declared last, so it goes before the client it calls through.
    std::unique_ptr<ProviderContainer> m_container;
};

#endif
