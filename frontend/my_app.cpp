#include "my_app.h"

#include "client/orvane_service_client.h"
#include "home/home_page.h"
#include "state/provider_container.h"

#include <QCloseEvent>

namespace v1 = orvane::v1;

MyApp::MyApp(ProviderContainer &container, QWidget *parent)
    : QMainWindow(parent), m_container(container), m_home(new HomePage(container))
{
    setWindowTitle(QStringLiteral("Orvane"));
    setCentralWidget(m_home);
    resize(1200, 760);
}

void MyApp::closeEvent(QCloseEvent *event)
{
    if (m_exitAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    m_container.client().shutdown(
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
