// The data entry table's columns: one field path per column, chosen in the
// schema dialog, for the life of the application. None until the first choice.
#ifndef ORVANE_FRONTEND_DATAENTRY_FIELDPATHS_H
#define ORVANE_FRONTEND_DATAENTRY_FIELDPATHS_H

#include "details/metadata_tree_model.h"
#include "orvane/v1/orvane.pb.h"
#include "state/provider.h"
#include "state/provider_element.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class Fieldpaths : public ProviderElement
{
    Q_OBJECT

public:
    const std::optional<QList<orvane::v1::FieldPath>> &value() const { return m_paths; }

    // The name of each path's last entry.
    QStringList asTitles() const;
    // The path of column `column`, or none.
    std::optional<orvane::v1::FieldPath> nth(int column) const;
    // Each path as the node path of the schema node it was chosen from.
    QList<NodePath> asSelection() const;
    // One path per node path, in order; an empty selection gives no columns
    // (not none). Announces the change even when nothing differs, so that
    // every page is fetched again.
    void confirmSelection(const QList<NodePath> &selection);
    // Writes `text` into the field that column `column` shows for record
    // `id`; `done` runs once the server has answered. Nothing happens for a
    // column without a path. Writes leave one at a time, in the order asked.
    void putValue(int id, int column, const QString &text, std::function<void()> done = {});

protected:
    void build() override { m_paths.reset(); }

private:
    struct Write
    {
        orvane::v1::UpdateFieldRequest request;
        std::function<void()> done;
    };
    void sendNextWrite();

    std::optional<QList<orvane::v1::FieldPath>> m_paths;
    // Every keystroke is a write: sent side by side, the server could apply
    // them in another order and keep an older text than the one on screen.
    std::deque<Write> m_writes;
    bool m_writing = false;
};

extern const Provider<Fieldpaths> fieldpathsProvider;

orvane::v1::FieldPath fieldPathFrom(const NodePath &path);
// Whether a column shows a value the server computed or recorded from the
// file (a checksum, a UUID, an identification, a job's error, the file's
// times): such values are read, never typed.
bool isComputedField(const orvane::v1::FieldPath &path);
// The path a request carries for a column: its first entry's index picks the
// occurrence; deeper entries carry none, since the server counts them per
// list of siblings while the schema counts them over the whole record.
orvane::v1::FieldPath requestPath(const orvane::v1::FieldPath &column);

#endif
