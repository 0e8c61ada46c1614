// Keeps the window on a workspace: its title, the File menu's requests, the
// recent workspaces, and what a server's refusal leads to. The workspace the
// application starts on gives way to a new one when another application has
// it open, which the status bar tells; any other refusal shows the server's
// words and offers a new workspace instead.
#ifndef ORVANE_FRONTEND_FILE_WORKSPACE_CONTROLLER_H
#define ORVANE_FRONTEND_FILE_WORKSPACE_CONTROLLER_H

#include <QObject>
#include <QString>

class DesktopSession;
class FileMenu;
class MyApp;
class QLabel;
class QTimer;
struct WorkspaceRefusal;

class WorkspaceController : public QObject
{
    Q_OBJECT

public:
    // Puts the File menu into `window`'s menu bar.
    WorkspaceController(DesktopSession &session, MyApp &window);

    FileMenu *menu() const { return m_menu; }

private:
    void newWorkspace();
    void open(const QString &path);
    void saveAs(const QString &path);
    void opened(const QString &workspace);
    void refused(const QString &workspace, const WorkspaceRefusal &refusal);
    void failed(const QString &workspace, const QString &message);
    void copyFailed(const QString &path, const QString &error);
    // Shows `text` and the server's `message`, and opens a new workspace if
    // the user agrees.
    void offerNewWorkspace(const QString &text, const QString &message);
    void warn(const QString &text, const QString &details);
    // The menu and the pages while the session opens a workspace.
    void followSwitching();
    // Asks the server whether its workspace file still takes its writes.
    void checkWritable();

    DesktopSession &m_session;
    MyApp &m_window;
    FileMenu *m_menu;
    // Until one has opened, the window shows a workspace in name only.
    bool m_hasOpened = false;
    // A workspace in use gives way to a new one once, unasked.
    bool m_gaveWay = false;
    // For the status bar once the workspace being opened has opened.
    QString m_noticeOnOpen;
    // Stays in the status bar while the workspace file cannot be written
    // (a full disk): the server refuses changes until it can write again.
    QLabel *m_unwritable;
    QTimer *m_writableCheck;
};

#endif
