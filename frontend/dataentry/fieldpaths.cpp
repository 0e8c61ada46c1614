#include "dataentry/fieldpaths.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "workspace/workspace_providers.h"
#include "text.h"

namespace v1 = orvane::v1;

const Provider<Fieldpaths> fieldpathsProvider(QStringLiteral("fieldpathsProvider"), Lifetime::Application,
                                              [] { return new Fieldpaths; });

v1::FieldPath fieldPathFrom(const NodePath &path)
{
    v1::FieldPath fieldPath;
    for (const NodeTriple &triple : path) {
        v1::FieldPath::Entry *entry = fieldPath.add_entries();
        entry->set_namespace_(triple.nameSpace.toStdString());
        entry->set_name(triple.name.toStdString());
        entry->set_index(triple.index);
        if (!triple.algorithm.isEmpty()) {
            v1::FieldPath::Entry *algorithm = entry->mutable_contains();
            algorithm->set_namespace_("orvane");
            algorithm->set_name("algorithm");
            algorithm->set_value(triple.algorithm.toStdString());
        }
    }
    return fieldPath;
}

bool isComputedField(const v1::FieldPath &path)
{
    if (path.entries_size() == 0)
        return false;
    // The file's times as the ingest read them from disk are facts.
    if (path.entries(0).namespace_() == "orvane_windows")
        return true;
    if (path.entries(0).namespace_() != "orvane")
        return false;
    const std::string &name = path.entries(0).name();
    return name == "checksum" || name == "format_identification" || name.rfind("uuid", 0) == 0
           || name == "error";
}

v1::FieldPath requestPath(const v1::FieldPath &column)
{
    // A column keeps the schema's numbering, which counts a name over the
    // whole schema record, so that the dialog ticks it again. The server
    // counts an index among one list of siblings, below the node found for
    // the entry before: the second checksum's "algorithm" (numbered 1) is the
    // only one of its list. Below the first entry, which picks the template
    // occurrence, every level is taken as it comes; otherwise such a column
    // showed nothing and typing into it wrote into the wrong checksum.
    // A checksum group named by its algorithm is found by it instead: records
    // hold their checksums in the order the jobs ran on them.
    v1::FieldPath path = column;
    for (int level = 0; level < path.entries_size(); ++level) {
        if (level > 0 || path.entries(level).has_contains())
            path.mutable_entries(level)->clear_index();
    }
    return path;
}

QStringList Fieldpaths::asTitles() const
{
    QStringList titles;
    if (!m_paths)
        return titles;
    for (const v1::FieldPath &path : *m_paths) {
        const int entries = path.entries_size();
        QString title = entries > 0 ? QString::fromStdString(path.entries(entries - 1).name()) : QString();
        if (entries > 0 && path.entries(0).contains().has_value())
            title += QStringLiteral(" (") + QString::fromStdString(path.entries(0).contains().value()) + QLatin1Char(')');
        titles.append(title);
    }
    return titles;
}

std::optional<v1::FieldPath> Fieldpaths::nth(int column) const
{
    if (!m_paths || column < 0 || column >= m_paths->size())
        return std::nullopt;
    return m_paths->at(column);
}

QList<NodePath> Fieldpaths::asSelection() const
{
    QList<NodePath> selection;
    if (!m_paths)
        return selection;
    for (const v1::FieldPath &fieldPath : *m_paths) {
        NodePath path;
        for (const v1::FieldPath::Entry &entry : fieldPath.entries()) {
            path.append({QString::fromStdString(entry.namespace_()), QString::fromStdString(entry.name()),
                         entry.index(), QString::fromStdString(entry.contains().value())});
        }
        selection.append(path);
    }
    return selection;
}

void Fieldpaths::confirmSelection(const QList<NodePath> &selection)
{
    QList<v1::FieldPath> paths;
    paths.reserve(selection.size());
    for (const NodePath &path : selection)
        paths.append(fieldPathFrom(path));
    m_paths = std::move(paths);
    emit changed();
}

void Fieldpaths::putValue(int id, int column, const QString &text, std::function<void()> done)
{
    const std::optional<v1::FieldPath> path = nth(column);
    if (!path || path->entries_size() == 0)
        return;
    const v1::FieldPath::Entry &last = path->entries(path->entries_size() - 1);
    v1::UpdateFieldRequest request;
    request.set_id(id);
    *request.mutable_path() = requestPath(*path);
    request.set_overwrite(true);
    request.mutable_field()->set_namespace_(last.namespace_());
    request.mutable_field()->set_name(last.name());
    request.mutable_field()->set_value(wireText(text));

    m_writes.push_back({std::move(request), std::move(done)});
    if (!m_writing)
        sendNextWrite();
}

void Fieldpaths::sendNextWrite()
{
    if (m_writes.empty()) {
        m_writing = false;
        return;
    }
    m_writing = true;
    Write write = std::move(m_writes.front());
    m_writes.pop_front();
    // A tree that shows names is fetched again only once the server holds the
    // new one: a listing asked for before the update lands would show the old.
    const v1::Field &field = write.request.field();
    const bool output = field.namespace_() == "orvane" && field.name() == "output_name";
    const bool input = field.namespace_() == "orvane" && field.name() == "input_name";
    container().client().updateField(write.request, this,
                                     [this, output, input, done = std::move(write.done)](const auto &) {
                                         if (output)
                                             container().invalidate(outputRecordsProvider);
                                         if (input)
                                             container().invalidate(inputRecordsProvider);
                                         if (done)
                                             done();
                                         sendNextWrite();
                                     });
}
