#include "file/file_menu.h"

#include "file/recent_workspaces.h"
#include "file/workspace_places.h"
#include "workspace/pending_choice.h"

#include <QDir>
#include <QFileInfo>

namespace {

QFileDialog *workspacePicker(QWidget *parent, const QString &title, const QString &folder)
{
    auto *dialog = new QFileDialog(parent, title, folder);
    dialog->setNameFilters({FileMenu::tr("Orvane workspaces (*.%1)").arg(QLatin1String(workspaceSuffix)),
                            FileMenu::tr("All files (*)")});
    return dialog;
}

} // namespace

FileMenu::FileMenu(QWidget *window)
    : QMenu(tr("&File"), window), m_window(window), m_new(addAction(tr("&New workspace"))),
      m_open(addAction(tr("&Open workspace..."))), m_saveAs(addAction(tr("&Save workspace as..."))),
      m_recent(addMenu(tr("&Recent workspaces")))
{
    m_new->setShortcut(QKeySequence::New);
    m_open->setShortcut(QKeySequence::Open);
    m_saveAs->setShortcut(QKeySequence::SaveAs);
    addSeparator();
    QAction *quit = addAction(tr("&Quit"), window, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    connect(m_new, &QAction::triggered, this, &FileMenu::newRequested);
    connect(m_open, &QAction::triggered, this, [this] {
        const QString folder = QFileInfo(m_workspace).absolutePath();
        openPicker(workspacePicker(m_window, tr("Open workspace"), folder), QFileDialog::ExistingFile)
            ->onResolved(this, [this](const QStringList &paths) {
                if (!paths.isEmpty())
                    emit openRequested(paths.first());
            });
    });
    connect(m_saveAs, &QAction::triggered, this, [this] {
        QFileDialog *dialog = workspacePicker(m_window, tr("Save workspace as"), QFileInfo(m_workspace).absolutePath());
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without a suffix still makes a workspace file.
        dialog->setDefaultSuffix(QLatin1String(workspaceSuffix));
        openPicker(dialog, QFileDialog::AnyFile)->onResolved(this, [this](const QStringList &paths) {
            if (!paths.isEmpty())
                emit saveAsRequested(paths.first());
        });
    });
    // A file removed since the menu was last filled is no longer offered.
    connect(this, &QMenu::aboutToShow, this, &FileMenu::fillRecent);
}

void FileMenu::setWorkspace(const QString &path)
{
    m_workspace = path;
    fillRecent();
}

void FileMenu::setSwitching(bool switching)
{
    m_switching = switching;
    for (QAction *action : {m_new, m_open, m_saveAs})
        action->setEnabled(!switching);
    fillRecent();
}

void FileMenu::fillRecent()
{
    // An entry may be the one being triggered: it goes once that is over.
    for (QAction *entry : m_recent->actions()) {
        m_recent->removeAction(entry);
        entry->deleteLater();
    }
    for (const QString &path : recentWorkspaces()) {
        if (path == m_workspace)
            continue;
        QAction *action = m_recent->addAction(
            tr("%1 (%2)").arg(workspaceName(path), QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] { emit openRequested(path); });
    }
    m_recent->setEnabled(!m_switching && !m_recent->isEmpty());
}
