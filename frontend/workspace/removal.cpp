#include "workspace/removal.h"

#include <QHash>

namespace v1 = orvane::v1;

const Provider<LastRemoval> lastRemovalProvider(QStringLiteral("lastRemovalProvider"), Lifetime::Application,
                                                [] { return new LastRemoval; });

namespace {

// Whether `node` and everything below it is selected.
bool wholeSubtreeSelected(const v1::ListRecordsResponse &node, const QSet<int> &selected)
{
    if (!selected.contains(node.id()))
        return false;
    for (const v1::ListRecordsResponse &child : node.children()) {
        if (!wholeSubtreeSelected(child, selected))
            return false;
    }
    return true;
}

// A group is made at its parent's first leaving child, which comes after
// the parent itself in this walk, so parents stay before their children.
void collect(const v1::ListRecordsResponse &node, bool removed, const QSet<int> &selected,
             QHash<int, qsizetype> &groupOf, Removal &removal)
{
    for (const v1::ListRecordsResponse &child : node.children()) {
        const bool leaves = removed || wholeSubtreeSelected(child, selected);
        if (leaves) {
            auto group = groupOf.constFind(node.id());
            if (group == groupOf.constEnd()) {
                group = groupOf.insert(node.id(), removal.groups.size());
                removal.groups.append(Removal::Group{node.id(), {}});
            }
            removal.groups[*group].ids.append(child.id());
            ++removal.count;
        }
        collect(child, leaves, selected, groupOf, removal);
    }
}

} // namespace

Removal removalOf(const v1::ListRecordsResponse &root, const QSet<int> &selected)
{
    Removal removal;
    QHash<int, qsizetype> groupOf;
    collect(root, false, selected, groupOf, removal);
    return removal;
}
