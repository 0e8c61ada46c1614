// Where workspace files live unless the user puts them elsewhere, their
// names, and which one the application opens at start.
#ifndef ORVANE_FRONTEND_FILE_WORKSPACE_PLACES_H
#define ORVANE_FRONTEND_FILE_WORKSPACE_PLACES_H

#include <QString>

// The suffix of a workspace file, without its dot.
inline constexpr const char *workspaceSuffix = "orvane";

// The application's folder `name` among the user's data:
// $XDG_DATA_HOME/orvane/NAME (~/.local/share/orvane/NAME when XDG_DATA_HOME
// is not set); created if missing. Empty when it cannot be.
QString dataFolder(const QString &name);

// dataFolder("workspaces").
QString workspaceFolder();

// A workspace file of workspaceFolder() nobody has used yet: "Workspace.orvane",
// else "Workspace 2.orvane", "Workspace 3.orvane"... It is created empty,
// which a server takes for a new workspace, so that two applications starting
// at once never take the same. Empty when none can be created.
QString createNewWorkspace();

// What the window calls the workspace at `path`: its file name without the
// workspace suffix.
QString workspaceName(const QString &path);

// What the application opens at start: the workspace it had open last, while
// that file exists; else the default one, "Workspace.orvane" of
// workspaceFolder(), made when missing.
QString startingWorkspace();

#endif
