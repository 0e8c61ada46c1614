// orvane: the desktop application. Starts its own orvaneServer, then shows the
// workspace; closing the window stops the server.
#include "client/orvane_service_client.h"
#include "my_app.h"
#include "server_launch.h"
#include "state/provider_container.h"
#include "theme.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    ServerLaunch server(findServerProgram());
    applyLightTheme(app);
    // The server is started just before the first calls, which wait for it.
    OrvaneServiceClient client(server.target());
    client.setToken(server.token());
    client.setWaitsForServerAtStart(true);
    ProviderContainer container(&client);
    MyApp window(container);
    window.show();
    return app.exec();
}
