#include "file/workspace_places.h"

#include "file/recent_workspaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString workspaceFileName(int number)
{
    const QString base = QCoreApplication::translate("WorkspacePlaces", "Workspace");
    const QString name = number == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(number);
    return name + QLatin1Char('.') + QLatin1String(workspaceSuffix);
}

} // namespace

QString dataFolder(const QString &name)
{
    // The generic location is $XDG_DATA_HOME itself; the application's own
    // would add the application's name in its spelling.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    const QString folder = data + QStringLiteral("/orvane/") + name;
    return QDir().mkpath(folder) ? folder : QString();
}

QString workspaceFolder()
{
    return dataFolder(QStringLiteral("workspaces"));
}

QString createNewWorkspace()
{
    const QString folder = workspaceFolder();
    if (folder.isEmpty())
        return QString();
    // A bound, so that a folder that refuses every file ends the search.
    for (int number = 1; number <= 10000; ++number) {
        const QString path = folder + QLatin1Char('/') + workspaceFileName(number);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!file.exists())
            return QString();
    }
    return QString();
}

QString workspaceName(const QString &path)
{
    const QFileInfo file(path);
    const QString suffix = QLatin1Char('.') + QLatin1String(workspaceSuffix);
    return file.fileName().endsWith(suffix) ? file.fileName().chopped(suffix.size()) : file.fileName();
}

QString startingWorkspace()
{
    const QStringList recent = recentWorkspaces();
    if (!recent.isEmpty())
        return recent.first();
    const QString folder = workspaceFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + workspaceFileName(1);
}
