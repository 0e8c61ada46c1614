// The main window: the home page under the title "Orvane" (with the
// workspace's name before it once there is one), and the exit handshake,
// which lets the window close only once the server has agreed to stop (or no
// server answered at all).
#ifndef ORVANE_FRONTEND_MY_APP_H
#define ORVANE_FRONTEND_MY_APP_H

#include <QMainWindow>

class HomePage;
class ProviderContainer;

class MyApp : public QMainWindow
{
    Q_OBJECT

public:
    explicit MyApp(ProviderContainer &container, QWidget *parent = nullptr);

    HomePage *homePage() const { return m_home; }

    // Shows the pages afresh over `container`, the state of another server,
    // on the page shown now; the old pages go at once.
    void showContainer(ProviderContainer &container);
    // "NAME — Orvane"; just "Orvane" when `name` is empty.
    void setWorkspaceName(const QString &name);

signals:
    // A close request was answered: true when the window may close.
    void exitAnswered(bool allowed);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ProviderContainer *m_container;
    HomePage *m_home;
    bool m_exitAllowed = false;
};

#endif
