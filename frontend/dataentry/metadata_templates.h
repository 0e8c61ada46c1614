// Metadata templates: the data entry columns of one kind of transfer, kept
// under a name so that each transfer of a series gets the same columns. One
// small JSON file per template in $XDG_DATA_HOME/orvane/templates/NAME.json:
//   {"fields": [[{"namespace": "dc", "name": "title", "index": 0}], ...]}
// each field the path of its column, outermost first ("algorithm" names a
// checksum group). A file that does not read as such is no template.
#ifndef ORVANE_FRONTEND_DATAENTRY_METADATA_TEMPLATES_H
#define ORVANE_FRONTEND_DATAENTRY_METADATA_TEMPLATES_H

#include "details/metadata_tree_model.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace MetadataTemplates {

// The folder the templates live in; empty when it cannot be made.
QString folder();
// The names of the saved templates, sorted.
QStringList names();
// Saves `fields` as template `name`, replacing one of that name; false with
// `error` set when the name is no file name or the file cannot be written.
bool save(const QString &name, const QList<NodePath> &fields, QString *error);
// The fields of template `name`; none when it is missing or unreadable.
std::optional<QList<NodePath>> load(const QString &name);

// The file's text, and back; none for text that is no template.
QByteArray toJson(const QList<NodePath> &fields);
std::optional<QList<NodePath>> fromJson(const QByteArray &json);

} // namespace MetadataTemplates

#endif
