#include "file/recent_workspaces.h"

#include <QFileInfo>
#include <QSettings>

namespace {

constexpr int keptWorkspaces = 8;

const QString recentKey = QStringLiteral("workspaces/recent");

// ~/.config/orvane/orvane.conf on Linux, named as the data folder is.
const QString settingsName = QStringLiteral("orvane");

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
    const QSettings stored(settingsName, settingsName);
    return existing(stored.value(recentKey).toStringList());
}

void noteOpenedWorkspace(const QString &path)
{
    QSettings stored(settingsName, settingsName);
    QStringList recent = existing(stored.value(recentKey).toStringList());
    recent.removeAll(path);
    recent.prepend(path);
    stored.setValue(recentKey, recent.mid(0, keptWorkspaces));
}
