// The workspaces this user has opened, most recent first, kept in the
// application's settings: the first is the one the next start reopens.
#ifndef ORVANE_FRONTEND_FILE_RECENT_WORKSPACES_H
#define ORVANE_FRONTEND_FILE_RECENT_WORKSPACES_H

#include <QString>
#include <QStringList>

// Those whose file still exists, most recent first.
QStringList recentWorkspaces();

// Puts `path` first, dropping files that no longer exist and the oldest
// beyond the few that are kept.
void noteOpenedWorkspace(const QString &path);

#endif
