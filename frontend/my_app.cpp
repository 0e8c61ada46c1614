#include "my_app.h"

#include "client/orvane_service_client.h"
#include "home/home_page.h"
#include "home/pane_selection.h"
#include "state/provider_container.h"

#include <QCloseEvent>

namespace v1 = orvane::v1;

MyApp::MyApp(ProviderContainer &container, QWidget *parent)
    : QMainWindow(parent), m_container(&container), m_home(new HomePage(container))
{
    setWorkspaceName(QString());
    setCentralWidget(m_home);
    resize(1200, 760);
}

void MyApp::showContainer(ProviderContainer &container)
{
    // The user stays on the page they were reading.
    container.read(paneSelectionProvider)->set(m_container->read(paneSelectionProvider)->value());
    m_container = &container;
    // At once, not later as a replaced central widget would go: the old
    // pages observe state that is let go soon after.
    delete takeCentralWidget();
    m_home = new HomePage(container);
    setCentralWidget(m_home);
}

void MyApp::setWorkspaceName(const QString &name)
{
    const QString application = QStringLiteral("Orvane");
    setWindowTitle(name.isEmpty() ? application : tr("%1 — %2").arg(name, application));
}

void MyApp::closeEvent(QCloseEvent *event)
{
    if (m_exitAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    m_container->client().shutdown(
        v1::ShutdownRequest(), this, [this](const Reply<v1::ShutdownResponse> &reply) {
            // A call that fails found no server to stop: keeping the window open
            // would leave the user no way to close it.
            const bool allowed = !reply.ok() || reply.value().success();
            emit exitAnswered(allowed);
            if (!allowed)
                return;
            m_exitAllowed = true;
            close();
        });
}
