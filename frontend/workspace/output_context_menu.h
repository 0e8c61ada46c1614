// The context menu of one output record: the ways to rearrange the output tree
// around it that make sense where it stands.
#ifndef ORVANE_FRONTEND_WORKSPACE_OUTPUT_CONTEXT_MENU_H
#define ORVANE_FRONTEND_WORKSPACE_OUTPUT_CONTEXT_MENU_H

#include <QList>
#include <QString>

class ProviderContainer;
class QMenu;
class QWidget;

struct ContextEntry
{
    enum Operation { AddParent, MoveUp, MoveDown, Flatten };

    QString text;
    char32_t glyph;
    Operation operation;
};

// The entries, in menu order, for the record `id` whose parent in the tree is
// `parentId` and which has `childCount` children there.
QList<ContextEntry> contextEntries(int id, int parentId, int childCount);

// A menu of those entries; choosing one runs its operation of the output
// listing without waiting for it.
QMenu *contextBuilder(ProviderContainer &container, int id, int parentId, int childCount,
                      QWidget *parent);

#endif
