// orvane: the desktop application. Starts its own orvaneServer, then shows the
// workspace; closing the window stops the server.
#include "desktop_session.h"
#include "my_app.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    DesktopSession session(app);
    MyApp window(session.container());
    window.show();
    return app.exec();
}
