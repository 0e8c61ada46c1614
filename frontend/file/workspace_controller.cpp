#include "file/workspace_controller.h"

#include "desktop_session.h"
#include "file/file_menu.h"
#include "file/recent_workspaces.h"
#include "file/workspace_places.h"
#include "home/home_page.h"
#include "client/orvane_service_client.h"
#include "my_app.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace v1 = orvane::v1;

namespace {

// A full disk is told within this time; asking costs the server nothing.
constexpr int writableCheckMs = 2000;

} // namespace

WorkspaceController::WorkspaceController(DesktopSession &session, MyApp &window)
    : m_session(session), m_window(window), m_menu(new FileMenu(&window)), m_unwritable(new QLabel),
      m_writableCheck(new QTimer(this))
{
    window.menuBar()->addMenu(m_menu);
    m_unwritable->setObjectName(QStringLiteral("workspaceUnwritable"));
    m_unwritable->setWordWrap(true);
    m_unwritable->setStyleSheet(QStringLiteral("color: palette(bright-text); background: #b3261e; padding: 2px 6px;"));
    m_unwritable->hide();
    window.statusBar()->addPermanentWidget(m_unwritable, 1);
    m_writableCheck->setInterval(writableCheckMs);
    connect(m_writableCheck, &QTimer::timeout, this, &WorkspaceController::checkWritable);
    m_writableCheck->start();
    // Named at once: a workspace that cannot be opened is told soon after.
    window.setWorkspaceName(workspaceName(session.workspace()));
    m_menu->setWorkspace(session.workspace());

    connect(m_menu, &FileMenu::newRequested, this, &WorkspaceController::newWorkspace);
    connect(m_menu, &FileMenu::openRequested, this, &WorkspaceController::open);
    connect(m_menu, &FileMenu::saveAsRequested, this, &WorkspaceController::saveAs);
    connect(&session, &DesktopSession::switched, this,
            [this] { m_window.showContainer(m_session.container()); });
    connect(&session, &DesktopSession::opened, this, &WorkspaceController::opened);
    connect(&session, &DesktopSession::refused, this, &WorkspaceController::refused);
    connect(&session, &DesktopSession::failed, this, &WorkspaceController::failed);
    connect(&session, &DesktopSession::copyFailed, this, &WorkspaceController::copyFailed);
    connect(&session, &DesktopSession::restarting, this, [this](const QString &workspace) {
        m_window.statusBar()->showMessage(tr("Starting the server of “%1” again...").arg(workspaceName(workspace)));
        followSwitching();
    });
}

void WorkspaceController::newWorkspace()
{
    const QString path = createNewWorkspace();
    if (path.isEmpty()) {
        warn(tr("No new workspace could be made."),
             tr("Orvane keeps new workspaces in %1, which could not be written to.")
                 .arg(QDir::toNativeSeparators(workspaceFolder())));
        return;
    }
    open(path);
}

void WorkspaceController::open(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Its own server holds it: another would refuse it as in use.
    if (m_hasOpened && QFileInfo(absolute) == QFileInfo(m_session.workspace())) {
        m_window.statusBar()->showMessage(tr("“%1” is the workspace in use.").arg(workspaceName(absolute)));
        return;
    }
    m_window.statusBar()->showMessage(tr("Opening “%1”...").arg(workspaceName(absolute)));
    m_session.open(absolute);
    followSwitching();
}

void WorkspaceController::saveAs(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_window.statusBar()->showMessage(tr("Saving a copy as “%1”...").arg(workspaceName(absolute)));
    m_session.saveCopyAs(absolute);
    followSwitching();
}

void WorkspaceController::opened(const QString &workspace)
{
    m_hasOpened = true;
    noteOpenedWorkspace(workspace);
    m_window.setWorkspaceName(workspaceName(workspace));
    m_menu->setWorkspace(workspace);
    followSwitching();
    m_window.statusBar()->showMessage(std::exchange(m_noticeOnOpen, QString()));
}

void WorkspaceController::checkWritable()
{
    if (!m_hasOpened || m_session.isSwitching())
        return;
    const QString workspace = m_session.workspace();
    m_session.client().getWorkspace(
        v1::GetWorkspaceRequest(), this, [this, workspace](const Reply<v1::GetWorkspaceResponse> &reply) {
            // An answer of a server since replaced says nothing of this one.
            if (!reply.ok() || workspace != m_session.workspace())
                return;
            const QString error = QString::fromStdString(reply.value().error());
            if (error.isEmpty()) {
                m_unwritable->hide();
                return;
            }
            // The server's words name the file and the system's reason.
            m_unwritable->setText(tr("Nothing more is saved: %1. Orvane refuses changes until the file can be written again.")
                                      .arg(error));
            m_unwritable->setToolTip(QDir::toNativeSeparators(workspace));
            m_unwritable->show();
        });
}

void WorkspaceController::refused(const QString &workspace, const WorkspaceRefusal &refusal)
{
    followSwitching();
    if (!m_hasOpened)
        m_window.setWorkspaceName(QString());
    if (refusal.inUse && !m_hasOpened && !std::exchange(m_gaveWay, true)) {
        const QString fresh = createNewWorkspace();
        if (!fresh.isEmpty()) {
            m_noticeOnOpen = tr("“%1” is %2, so this window works in a new workspace, “%3”.")
                                 .arg(workspaceName(workspace), refusal.reason, workspaceName(fresh));
            m_window.statusBar()->showMessage(m_noticeOnOpen);
            m_session.open(fresh);
            followSwitching();
            return;
        }
    }
    offerNewWorkspace(tr("Orvane cannot open the workspace “%1”.").arg(workspaceName(workspace)),
                      refusal.message);
}

void WorkspaceController::failed(const QString &workspace, const QString &message)
{
    followSwitching();
    m_window.statusBar()->showMessage(
        tr("The server for “%1” is not running: %2").arg(workspaceName(workspace), message));
}

void WorkspaceController::copyFailed(const QString &path, const QString &error)
{
    followSwitching();
    m_window.statusBar()->clearMessage();
    warn(tr("No copy was saved as %1.").arg(QDir::toNativeSeparators(path)), error);
}

void WorkspaceController::offerNewWorkspace(const QString &text, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Open workspace"), text, QMessageBox::Cancel, &m_window);
    box->setObjectName(QStringLiteral("workspaceRefusal"));
    box->setInformativeText(message);
    QPushButton *fresh = box->addButton(tr("New workspace"), QMessageBox::AcceptRole);
    box->setDefaultButton(fresh);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, fresh](QAbstractButton *button) {
        if (button == fresh) {
            newWorkspace();
        } else if (!m_hasOpened) {
            m_window.statusBar()->showMessage(tr("No workspace is open: open one from the File menu."));
        }
    });
    // Window-modal without a loop of its own: the server's events go on.
    box->open();
}

void WorkspaceController::warn(const QString &text, const QString &details)
{
    auto *box = new QMessageBox(QMessageBox::Warning, m_window.windowTitle(), text, QMessageBox::Ok, &m_window);
    box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void WorkspaceController::followSwitching()
{
    const bool switching = m_session.isSwitching();
    m_menu->setSwitching(switching);
    // Edits made now would miss a copy being saved, or the workspace left.
    m_window.homePage()->setEnabled(!switching);
}
