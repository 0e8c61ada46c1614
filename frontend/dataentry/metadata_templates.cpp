/*
 * Keeps lists of column paths as JSON files, one per template, in a single folder. save turns the
 * list into text with toJson and writes it; load reads the file and passes it to fromJson, which
 * accepts the whole text or nothing. Both check the name with isFileName before building a path
 * from it. No state is held between calls: the folder is looked up and read anew each time.
 */
#include "dataentry/metadata_templates.h"

#include "file/workspace_places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QLatin1String suffix(".json");

// The name becomes part of a path, so "a/b", "..", blanks alone and a name with a null character
// are refused.
bool isFileName(const QString &name)
{
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

QString MetadataTemplates::folder()
{
    return dataFolder(QStringLiteral("templates"));
}

QStringList MetadataTemplates::names()
{
    const QString where = folder();
    if (where.isEmpty())
        return {};
    QStringList found;
    // The suffix is cut off again, so "photos.json" is listed as "photos", the name that load
    // expects.
    for (const QString &file : QDir(where).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        found.append(file.chopped(suffix.size()));
    return found;
}

QByteArray MetadataTemplates::toJson(const QList<NodePath> &fields)
{
    QJsonArray paths;
    for (const NodePath &path : fields) {
        QJsonArray entries;
        for (const NodeTriple &triple : path) {
            QJsonObject entry{{QStringLiteral("namespace"), triple.nameSpace},
                              {QStringLiteral("name"), triple.name},
                              {QStringLiteral("index"), triple.index}};
            // Left out when empty; fromJson reads a missing key as an empty string, so the entry
            // comes back the same.
            if (!triple.algorithm.isEmpty())
                entry.insert(QStringLiteral("algorithm"), triple.algorithm);
            entries.append(entry);
        }
        paths.append(entries);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("fields"), paths}}).toJson();
}

std::optional<QList<NodePath>> MetadataTemplates::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Text that does not parse gives a null document, which fails here too. An empty "fields"
    // array passes and gives an empty list, not none.
    if (!document.isObject() || !document.object().value(QStringLiteral("fields")).isArray())
        return std::nullopt;
    QList<NodePath> fields;
    for (const QJsonValue &path : document.object().value(QStringLiteral("fields")).toArray()) {
        if (!path.isArray() || path.toArray().isEmpty())
            return std::nullopt;
        NodePath entries;
        for (const QJsonValue &value : path.toArray()) {
            const QJsonObject entry = value.toObject();
            const QString name = entry.value(QStringLiteral("name")).toString();
            // A missing index, or one that is no whole number, counts as 0; a negative one rejects
            // the template below.
            const int index = entry.value(QStringLiteral("index")).toInt(0);
            // One bad entry rejects the whole template, so no caller gets only part of the
            // columns. A missing namespace is accepted as empty.
            if (!value.isObject() || name.isEmpty() || index < 0)
                return std::nullopt;
            entries.append({entry.value(QStringLiteral("namespace")).toString(), name, index,
                            entry.value(QStringLiteral("algorithm")).toString()});
        }
        fields.append(entries);
    }
    return fields;
}

bool MetadataTemplates::save(const QString &name, const QList<NodePath> &fields, QString *error)
{
    // Callers may pass a null `error` when they need only the result.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isFileName(name))
        return fail(QCoreApplication::translate("MetadataTemplates", "\u201C%1\u201D cannot name a template").arg(name));
    const QString where = folder();
    if (where.isEmpty())
        return fail(QCoreApplication::translate("MetadataTemplates", "no folder for templates"));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open or write leaves an earlier template of that name intact.
    QSaveFile file(where + QLatin1Char('/') + name + suffix);
    if (!file.open(QIODevice::WriteOnly) || file.write(toJson(fields)) < 0 || !file.commit())
        return fail(file.errorString());
    return true;
}

std::optional<QList<NodePath>> MetadataTemplates::load(const QString &name)
{
    const QString where = folder();
    if (!isFileName(name) || where.isEmpty())
        return std::nullopt;
    QFile file(where + QLatin1Char('/') + name + suffix);
    // A template is a few lines; anything far larger is no template.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::nullopt;
    // A failed read yields empty or cut text, which does not parse and so gives none.
    return fromJson(file.readAll());
}
