#include "workspace/output_context_menu.h"

#include "icons.h"
#include "state/provider_container.h"
#include "workspace/output_records.h"
#include "workspace/workspace_providers.h"

#include <QCoreApplication>
#include <QMenu>

namespace {

// Ids up to 2 are the schema record and the two roots: a parent among them
// means the record stands at the top of the output tree.
constexpr int lastFixedId = 2;

QString text(const char *source)
{
    return QCoreApplication::translate("OutputContextMenu", source);
}

} // namespace

QList<ContextEntry> contextEntries(int id, int parentId, int childCount)
{
    QList<ContextEntry> entries{{text("Add parent"), Glyph::addParent, ContextEntry::AddParent}};
    if (parentId > lastFixedId)
        entries.append({text("Move up"), Glyph::moveUp, ContextEntry::MoveUp});
    entries.append({text("Move Down"), Glyph::moveDown, ContextEntry::MoveDown});
    if (childCount > 0)
        entries.append({text("Flatten"), Glyph::flatten, ContextEntry::Flatten});
    return entries;
}

QMenu *contextBuilder(ProviderContainer &container, int id, int parentId, int childCount,
                      QWidget *parent)
{
    auto *menu = new QMenu(parent);
    ProviderContainer *target = &container;
    for (const ContextEntry &entry : contextEntries(id, parentId, childCount)) {
        QAction *action = menu->addAction(glyphIcon(entry.glyph), entry.text);
        QObject::connect(action, &QAction::triggered, target, [target, id, operation = entry.operation] {
            OutputRecords *records = target->read(outputRecordsProvider);
            switch (operation) {
            case ContextEntry::AddParent:
                return records->addParent(id);
            case ContextEntry::MoveUp:
                return records->moveUp(id);
            case ContextEntry::MoveDown:
                return records->moveDown(id);
            case ContextEntry::Flatten:
                return records->flatten(id);
            }
        });
    }
    return menu;
}
