/*
 * Keeps the list of chosen node paths in step with each toggled check box.
 */
#include "dataentry/schema_selection.h"

void SchemaSelection::selectionChanged(Qt::CheckState state, const NodePath &path)
{
    if (state == Qt::Checked) {
        m_paths.append(path);
        return;
    }
    if (const int found = indexSelected(path); found >= 0)
        m_paths.removeAt(found);
}
