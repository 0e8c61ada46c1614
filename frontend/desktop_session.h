// The desktop application's parts, wired as it starts: its own orvaneServer
// on a workspace file, the client that talks to it, and the state the window
// reads. main() and the whole-session tests build the same session from here.
// Opening another workspace starts another set of the three, exactly as at
// start, and lets the old one go once the new server has answered. Every
// server is started with the PRONOM signature files chosen last; a server
// that will not load them is started again with the built-in set, so that
// the application is never left without one.
#ifndef ORVANE_FRONTEND_DESKTOP_SESSION_H_
#define ORVANE_FRONTEND_DESKTOP_SESSION_H_

#include "server_launch.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class OrvaneServiceClient;
class ProviderContainer;
class QApplication;

class DesktopSession : public QObject
{
    Q_OBJECT

public:
    // Starts the server on `workspace`, identifying with `signatures`, and
    // themes `app`; the client's first calls wait for the server to listen.
    DesktopSession(QApplication &app, const QString &workspace, const SignatureChoice &signatures = {});
    // Gives a server that is stopping a few seconds to write what remains.
    ~DesktopSession() override;

    OrvaneServiceClient &client();
    ProviderContainer &container();
    // The workspace file of the current server.
    QString workspace() const;
    // The signature files the servers started from now on identify with.
    SignatureChoice signatures() const { return m_signatures; }
    // True from open(), saveCopyAs() or restart() until it has ended one way
    // or another.
    bool isSwitching() const { return m_next != nullptr || m_copying || m_restarting; }

    // Starts a server on `workspace` beside the current one. Once it answers,
    // it becomes the current one (`switched`) and the old one is shut down;
    // if it does not, the current one stays. Ignored while switching.
    void open(const QString &workspace);
    // Has the current server write a consistent copy of its workspace to
    // `path`, then opens the copy, so that work goes on in it.
    void saveCopyAs(const QString &path);
    // The signature files of every server started from now on; the current
    // one goes on with those it was started with.
    void setSignatures(const SignatureChoice &signatures);
    // Stops the current server and, once it has ended and let go of its
    // workspace, starts another on the same workspace with signatures(),
    // which becomes the current one as open() does. Ignored while switching.
    void restart();

signals:
    // A server has answered on `workspace` for the first time: at start, and
    // after each switch.
    void opened(const QString &workspace);
    // client() and container() are those of another workspace now; whatever
    // showed the old container must show the new one.
    void switched();
    // The server would not open `workspace`; the current one, if any, stays.
    void refused(const QString &workspace, const WorkspaceRefusal &refusal);
    // A server on `workspace` ended, or never answered, for another reason
    // (its last words, or the client's); also when the current server
    // ends unasked.
    void failed(const QString &workspace, const QString &message);
    // No copy was written to `path`; the current workspace stays.
    void copyFailed(const QString &path, const QString &error);
    // restart() has stopped the current server of `workspace`; `opened`
    // follows once the new one answers.
    void restarting(const QString &workspace);
    // A server would not load `files` for `reason`: the servers identify with
    // the built-in set from now on, and one is being started with it.
    void signaturesRefused(const SignatureChoice &files, const QString &reason);

private:
    struct Parts;

    std::unique_ptr<Parts> start(const QString &workspace, const SignatureChoice &signatures);
    void answered(Parts *parts);
    void ended(Parts *parts, const ServerEnd &end);
    void notAnswered(Parts *parts, const QString &error);
    // Starts `parts`' workspace again with the built-in set, in its place.
    void startBuiltIn(Parts *parts);
    // Shuts `parts`' server down and lets them go once it has ended.
    void retire(std::unique_ptr<Parts> parts);
    // Lets `parts` go at the next turn of the event loop.
    void forget(std::unique_ptr<Parts> parts);

    QString m_program;
    SignatureChoice m_signatures;
    std::unique_ptr<Parts> m_current;
    // The server being opened, until it answers or fails.
    std::unique_ptr<Parts> m_next;
    // Servers shut down that have not ended yet.
    std::vector<std::unique_ptr<Parts>> m_retiring;
    std::vector<std::unique_ptr<Parts>> m_forgotten;
    bool m_copying = false;
    // From restart() until the current server has ended.
    bool m_restarting = false;
};

#endif
