// The answer of a file or folder picker that the user has not given yet. It
// resolves once, with the chosen paths or with a cancel, then deletes itself.
#ifndef ORVANE_FRONTEND_WORKSPACE_PENDING_CHOICE_H
#define ORVANE_FRONTEND_WORKSPACE_PENDING_CHOICE_H

#include <QFileDialog>
#include <QObject>
#include <QStringList>

#include <functional>

class PendingChoice : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void choose(const QStringList &paths);
    void cancel();

    // Runs `onChosen` with the paths, or nothing on a cancel, in `context`.
    void onResolved(QObject *context, std::function<void(const QStringList &)> onChosen);

signals:
    void chosen(const QStringList &paths);
    void cancelled();

private:
    bool m_resolved = false;
};

// Opens `dialog`, a picker made by the caller, without blocking; the choice
// resolves when it closes, and the dialog is deleted then.
PendingChoice *openPicker(QFileDialog *dialog, QFileDialog::FileMode mode);

// The platform's pickers, opened without blocking.
PendingChoice *chooseFiles(QWidget *parent, const QString &title);
PendingChoice *chooseDirectory(QWidget *parent, const QString &title);
// The output folder: opens at `current` (or beside it, its name typed in,
// while it does not exist yet), and accepts the name of a folder that does not
// exist by creating it; a folder that cannot be made is refused with a warning.
PendingChoice *chooseOutputDirectory(QWidget *parent, const QString &title, const QString &current);

#endif
