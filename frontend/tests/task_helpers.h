// Test-only: a picker answered at once, and a task of the running work once
// it has ended, for tests that drive the pages' commands end to end.
#ifndef ORVANE_FRONTEND_TESTS_TASK_HELPERS_H
#define ORVANE_FRONTEND_TESTS_TASK_HELPERS_H

#include "state/provider_container.h"
#include "workspace/pending_choice.h"
#include "workspace/running_work.h"

#include <QMetaObject>
#include <QString>

// A picker that answers `path` at once, as a user who knows the file does.
inline auto answering(const QString &path)
{
    return [path](const QString &) {
        auto *choice = new PendingChoice;
        QMetaObject::invokeMethod(choice, [choice, path] { choice->choose({path}); }, Qt::QueuedConnection);
        return choice;
    };
}

// The task of `work` in the running work once it has ended, or null.
inline const RunningTask *ended(ProviderContainer &container, const QString &work)
{
    for (const RunningTask &task : container.read(runningWorkProvider)->value()) {
        if (task.work == work && task.ended())
            return container.read(runningWorkProvider)->find(task.index);
    }
    return nullptr;
}

#endif
