// The answer of a file or folder picker that the user has not given yet. It
// resolves once, with the chosen paths or with a cancel, then deletes itself.
#ifndef ORVANE_FRONTEND_WORKSPACE_PENDING_CHOICE_H
#define ORVANE_FRONTEND_WORKSPACE_PENDING_CHOICE_H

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

class QWidget;

// The platform's pickers, opened without blocking.
PendingChoice *chooseFiles(QWidget *parent, const QString &title);
PendingChoice *chooseDirectory(QWidget *parent, const QString &title);

#endif
