/*
 * Builds a tree of items from metadata messages and offers it to Qt's views. setMetadata()
 * replaces the whole tree, numbers equal names, picks what tells similar nodes apart and then sets
 * the ticks. A model index carries a bare pointer to its item, so it is of no use once the tree is
 * replaced. A NodePath holds no such pointer and can be looked up in the new tree. A user's tick
 * arrives through setData(), which passes it on by signal.
 */
#include "details/metadata_tree_model.h"

#include "text.h"

#include <algorithm>

namespace v1 = orvane::v1;

// Copies one level and calls itself for the next. One counter table serves the whole tree, so
// equal pairs of namespace and name are numbered in document order whatever their depth: a node
// gets 0, an equal one inside it 1, and its equal next sibling 2.
std::vector<std::unique_ptr<MetadataItem>> addChildren(
    const google::protobuf::RepeatedPtrField<v1::Metadata> &nodes, CounterTable &counters,
    MetadataItem *parent)
{
    std::vector<std::unique_ptr<MetadataItem>> items;
    items.reserve(nodes.size());
    for (const v1::Metadata &node : nodes) {
        auto item = std::make_unique<MetadataItem>();
        item->nameSpace = QString::fromStdString(node.field().namespace_());
        item->name = QString::fromStdString(node.field().name());
        item->value = readableText(node.field().value());
        const auto pair = qMakePair(item->nameSpace, item->name);
        const auto known = counters.constFind(pair);
        item->index = known == counters.constEnd() ? 0 : *known + 1;
        counters.insert(pair, item->index);
        // The item lives on the heap, so its children's parent pointers stay right when the owning
        // pointer moves into the vector.
        item->parent = parent;
        // Children are numbered after their parent and before its next sibling.
        item->children = addChildren(node.children(), counters, item.get());
        // The first orvane algorithm child with a value wins; the rules below may replace the
        // distinction but leave the algorithm alone.
        for (const auto &child : item->children) {
            if (child->name == QLatin1String("algorithm") && child->nameSpace == QLatin1String("orvane")
                && !child->value.isEmpty()) {
                item->algorithm = child->value;
                item->distinction = child->value;
                break;
            }
        }
        // An identification's own nodes carry its tool's namespace.
        if (item->name == QLatin1String("format_identification") && !item->children.empty())
            item->distinction = item->children.front()->nameSpace;
        // A job's error names its action, so that two failed jobs read apart.
        if (item->name == QLatin1String("error") && item->nameSpace == QLatin1String("orvane")) {
            // There is no break here: with several action children the last one counts.
            for (const auto &child : item->children) {
                if (child->name == QLatin1String("action") && child->nameSpace == QLatin1String("orvane"))
                    item->distinction = child->value;
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

NodePath MetadataItem::path() const
{
    NodePath path;
    // Climbs to the root and prepends, so the path reads from the root down to this node.
    for (const MetadataItem *item = this; item; item = item->parent)
        path.prepend(item->triple());
    return path;
}

namespace {

// Each node is asked about by its own path; a ticked parent does not tick its children.
void applyTicks(const std::vector<std::unique_ptr<MetadataItem>> &items,
                const MetadataTreeModel::TickRule &ticked)
{
    for (const auto &item : items) {
        item->check = ticked(item->path()) ? Qt::Checked : Qt::Unchecked;
        applyTicks(item->children, ticked);
    }
}

} // namespace

// Gives "hash (orvane): MD5", or "hash (orvane)" when the distinction is empty.
QString metadataLabel(const QString &name, const QString &nameSpace, const QString &distinction)
{
    const QString label = name + QStringLiteral(" (") + nameSpace + QLatin1Char(')');
    return distinction.isEmpty() ? label : label + QStringLiteral(": ") + distinction;
}

MetadataTreeModel::MetadataTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void MetadataTreeModel::setMetadata(const google::protobuf::RepeatedPtrField<v1::Metadata> &metadata,
                                    const TickRule &ticked)
{
    beginResetModel();
    CounterTable counters;
    // This destroys the old items that earlier indexes point to, so it must stand between the two
    // reset calls. Ticks are set before the reset ends, so that views then read finished states.
    m_roots = addChildren(metadata, counters);
    if (ticked)
        applyTicks(m_roots, ticked);
    endResetModel();
}

NodePath MetadataTreeModel::nodePath(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    return static_cast<const MetadataItem *>(index.internalPointer())->path();
}

// Goes down one level per triple. A triple without a match, or an empty path, gives an invalid
// index.
QModelIndex MetadataTreeModel::indexOf(const NodePath &path) const
{
    QModelIndex found;
    for (const NodeTriple &triple : path) {
        const auto &siblings = childrenOf(found);
        const auto item = std::find_if(siblings.begin(), siblings.end(),
                                       [&triple](const auto &sibling) { return sibling->triple() == triple; });
        if (item == siblings.end())
            return {};
        found = createIndex(int(item - siblings.begin()), 0, item->get());
    }
    return found;
}

const std::vector<std::unique_ptr<MetadataItem>> &MetadataTreeModel::childrenOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_roots;
    return static_cast<MetadataItem *>(parent.internalPointer())->children;
}

// Items do not store their row, so it is searched for among the siblings, at a cost that grows
// with their number.
int MetadataTreeModel::rowOf(const MetadataItem *item) const
{
    const auto &siblings = item->parent ? item->parent->children : m_roots;
    for (size_t row = 0; row < siblings.size(); ++row) {
        if (siblings[row].get() == item)
            return static_cast<int>(row);
    }
    return -1;
}

QModelIndex MetadataTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Checks the row against rowCount(), which keeps the access below in range.
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, childrenOf(parent)[row].get());
}

QModelIndex MetadataTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    MetadataItem *parent = static_cast<MetadataItem *>(child.internalPointer())->parent;
    return parent ? createIndex(rowOf(parent), 0, parent) : QModelIndex();
}

int MetadataTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int MetadataTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant MetadataTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const auto *item = static_cast<const MetadataItem *>(index.internalPointer());
    switch (role) {
    case NamespaceRole:
        return item->nameSpace;
    case NameRole:
        return item->name;
    case ValueRole:
        return item->value;
    case IndexRole:
        return item->index;
    case DistinctionRole:
        return item->distinction;
    case Qt::CheckStateRole:
        return m_checkable ? QVariant(item->check) : QVariant();
    // The display role ends here too and gives nothing, so a view has to build its text from the
    // roles above.
    default:
        return {};
    }
}

Qt::ItemFlags MetadataTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (index.isValid() && m_checkable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool MetadataTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !m_checkable || role != Qt::CheckStateRole)
        return false;
    auto *item = static_cast<MetadataItem *>(index.internalPointer());
    item->check = static_cast<Qt::CheckState>(value.toInt());
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // Sent once the new state is stored, and for this node alone; ticks set by setMetadata() do
    // not come this way.
    emit tickToggled(item->check, item->path());
    return true;
}
