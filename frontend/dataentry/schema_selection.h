// The columns being chosen in the schema dialog: node paths in the order they
// were ticked, starting from the columns chosen before.
#ifndef ORVANE_FRONTEND_DATAENTRY_SCHEMA_SELECTION_H
#define ORVANE_FRONTEND_DATAENTRY_SCHEMA_SELECTION_H

#include "details/metadata_tree_model.h"

#include <QList>

class SchemaSelection
{
public:
    explicit SchemaSelection(QList<NodePath> paths = {}) : m_paths(std::move(paths)) {}

    const QList<NodePath> &paths() const { return m_paths; }
    bool isSelected(const NodePath &path) const { return m_paths.contains(path); }
    // The position of the first equal path, or -1.
    int indexSelected(const NodePath &path) const { return int(m_paths.indexOf(path)); }
    // Ticking appends the path; anything else removes its first occurrence,
    // if any. Only the toggled node counts, never the nodes a tree marks along.
    void selectionChanged(Qt::CheckState state, const NodePath &path);

private:
    QList<NodePath> m_paths;
};

#endif
