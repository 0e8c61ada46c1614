// The window's File menu: a new workspace, opening one, saving the one in use
// as a copy to go on in, the recent ones, and quitting. It only asks, with
// the file the user chose; WorkspaceController decides.
#ifndef ORVANE_FRONTEND_FILE_FILE_MENU_H
#define ORVANE_FRONTEND_FILE_FILE_MENU_H

#include <QMenu>
#include <QString>

class FileMenu : public QMenu
{
    Q_OBJECT

public:
    // Quit closes `window`, which runs its exit handshake.
    explicit FileMenu(QWidget *window);

    QAction *newAction() const { return m_new; }
    QAction *openAction() const { return m_open; }
    QAction *saveAsAction() const { return m_saveAs; }
    QMenu *recentMenu() const { return m_recent; }

    // The workspace in use: where the pickers open, and left out of the
    // recent ones.
    void setWorkspace(const QString &path);
    // While a workspace is being opened, nothing else can be.
    void setSwitching(bool switching);

signals:
    void newRequested();
    void openRequested(const QString &path);
    void saveAsRequested(const QString &path);

private:
    void fillRecent();

    QWidget *m_window;
    QAction *m_new;
    QAction *m_open;
    QAction *m_saveAs;
    QMenu *m_recent;
    QString m_workspace;
    bool m_switching = false;
};

#endif
