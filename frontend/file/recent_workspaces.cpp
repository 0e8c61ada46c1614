#include "file/recent_workspaces.h"

#include "app_settings.h"

#include <QFileInfo>

namespace {

constexpr int keptWorkspaces = 8;

const QString recentKey = QStringLiteral("workspaces/recent");

QStringList existing(const QStringList &paths)
{
    QStringList found;
    for (const QString &path : paths) {
        if (QFileInfo(path).isFile() && !found.contains(path))
            found.append(path);
    }
    return found;
}

} // namespace

QStringList recentWorkspaces()
{
    const AppSettings stored;
    return existing(stored.value(recentKey).toStringList());
}

void noteOpenedWorkspace(const QString &path)
{
    AppSettings stored;
    QStringList recent = existing(stored.value(recentKey).toStringList());
    recent.removeAll(path);
    recent.prepend(path);
    stored.setValue(recentKey, recent.mid(0, keptWorkspaces));
}
