// orvane: the desktop application. Starts its own orvaneServer on the
// workspace it had open last, with the signature files chosen last, then
// shows it; closing the window stops the server.
#include "desktop_session.h"
#include "file/workspace_controller.h"
#include "file/workspace_places.h"
#include "my_app.h"
#include "settings/remembered_signatures.h"
#include "settings/signature_settings.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    DesktopSession session(app, startingWorkspace(), rememberedSignatures());
    MyApp window(session.container());
    WorkspaceController workspaces(session, window);
    SignatureSettings signatures(session, window);
    window.show();
    return app.exec();
}
