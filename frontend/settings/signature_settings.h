// Keeps the identification settings: the Settings menu's entry, its page and
// what the page asks for. Picked signature files are checked by the server,
// copied into the application's own folder, remembered, and used by the
// server from then on: at once, by starting it again on the same workspace,
// when no task runs; else from the next start of a server. Files a server
// will not load later leave it on the built-in set, which the user is told.
#ifndef ORVANE_FRONTEND_SETTINGS_SIGNATURE_SETTINGS_H
#define ORVANE_FRONTEND_SETTINGS_SIGNATURE_SETTINGS_H

#include "client/reply.h"
#include "orvane/v1/orvane.pb.h"
#include "server_launch.h"

#include <QObject>
#include <QString>
#include <QStringList>

class DesktopSession;
class IdentificationSettingsDialog;
class MyApp;
class QAction;

class SignatureSettings : public QObject
{
    Q_OBJECT

public:
    // Puts the Settings menu into `window`'s menu bar.
    SignatureSettings(DesktopSession &session, MyApp &window);

    // Settings › Identification..., which shows the page.
    QAction *openAction() const { return m_open; }
    IdentificationSettingsDialog *dialog() const { return m_dialog; }

private:
    void use(const QStringList &paths);
    void checked(const SignatureChoice &picked, const Reply<orvane::v1::CheckSignatureFilesResponse> &reply);
    // Makes `choice` the one the servers use, telling `said` first.
    void choose(const SignatureChoice &choice, const QString &said);
    void opened();
    void notStarted(const QString &message);
    void fellBack(const SignatureChoice &files, const QString &reason);
    void switched();
    bool tasksRunning() const;
    void followBusy();
    void notice(const QString &text, bool problem = false);

    DesktopSession &m_session;
    MyApp &m_window;
    IdentificationSettingsDialog *m_dialog;
    QAction *m_open;
    // The number of the check in flight; 0 when none is.
    int m_checking = 0;
    int m_checks = 0;
    // What the notice says while a server started for a choice of ours has
    // not answered yet; empty when none is being started.
    QString m_restartNotice;
};

#endif
