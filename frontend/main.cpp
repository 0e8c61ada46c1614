// orvane: the desktop application. Starts orvaneServer, then shows the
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
    launchServer();
    applyLightTheme(app);
    ProviderContainer container(&orvaneServiceClient());
    MyApp window(container);
    window.show();
    return app.exec();
}
