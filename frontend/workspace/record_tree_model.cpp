#include "workspace/record_tree_model.h"

#include "text.h"
#include "workspace/record_icons.h"

#include <QColor>

#include <utility>

namespace v1 = orvane::v1;

namespace {

// A pale wash of the theme's accent, under the text and the tick box.
QColor arrivalBackground()
{
    return QColor(0xF7, 0x63, 0x0C, 56);
}

} // namespace

RecordTreeModel::RecordTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void RecordTreeModel::setListing(std::shared_ptr<const v1::ListRecordsResponse> root, const QSet<int> &ticked)
{
    beginResetModel();
    m_listing = std::move(root);
    m_nodes.clear();
    m_children.clear();
    m_ticks.clear();
    m_highlighted.clear();
    if (m_listing) {
        // Pre-order with an explicit stack: listings can be deeper than the
        // call stack would like.
        struct Pending
        {
            const v1::ListRecordsResponse *record;
            int parent;
            int row;
        };
        std::vector<Pending> stack{{m_listing.get(), -1, 0}};
        int childSlots = 0;
        while (!stack.empty()) {
            const Pending next = stack.back();
            stack.pop_back();
            const int node = static_cast<int>(m_nodes.size());
            m_nodes.push_back({next.record, next.parent, next.row, node + 1, childSlots});
            childSlots += next.record->children_size();
            for (int row = next.record->children_size() - 1; row >= 0; --row)
                stack.push_back({&next.record->children(row), node, row});
        }
        m_children.resize(childSlots);
        for (int node = static_cast<int>(m_nodes.size()) - 1; node > 0; --node) {
            Node &n = m_nodes[node];
            Node &p = m_nodes[n.parent];
            m_children[p.childBegin + n.row] = node;
            p.end = std::max(p.end, n.end);
        }
        m_ticks.assign(m_nodes.size(), Qt::Unchecked);
        // Children stand after their parent: backwards, each sum is ready.
        for (int node = static_cast<int>(m_nodes.size()) - 1; node >= 0; --node) {
            if (childCount(node) > 0)
                m_ticks[node] = tickFromChildren(node);
            else if (ticked.contains(m_nodes[node].record->id()))
                m_ticks[node] = Qt::Checked;
        }
    }
    endResetModel();
}

QModelIndex RecordTreeModel::rootIndex() const
{
    return m_nodes.empty() ? QModelIndex() : createIndex(0, 0, quintptr(0));
}

int RecordTreeModel::recordId(const QModelIndex &index) const
{
    return index.isValid() ? m_nodes[nodeOf(index)].record->id() : -1;
}

QModelIndex RecordTreeModel::indexOfRecord(int id) const
{
    for (size_t node = 0; node < m_nodes.size(); ++node) {
        if (m_nodes[node].record->id() == id)
            return indexOf(static_cast<int>(node));
    }
    return {};
}

QModelIndex RecordTreeModel::findNamed(const QString &name, const QModelIndex &parent) const
{
    for (int row = 0; row < rowCount(parent); ++row) {
        const QModelIndex child = index(row, 0, parent);
        if (child.data().toString() == name)
            return child;
        if (const QModelIndex below = findNamed(name, child); below.isValid())
            return below;
    }
    return {};
}

int RecordTreeModel::parentRecordId(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    const int parent = m_nodes[nodeOf(index)].parent;
    return parent < 0 ? -1 : m_nodes[parent].record->id();
}

QList<int> RecordTreeModel::tickedIds(bool includePartial) const
{
    QList<int> ids;
    for (size_t node = 0; node < m_nodes.size(); ++node) {
        const Qt::CheckState tick = m_ticks[node];
        if (tick == Qt::Checked || (includePartial && tick == Qt::PartiallyChecked))
            ids.append(m_nodes[node].record->id());
    }
    return ids;
}

QModelIndex RecordTreeModel::indexOf(int node) const
{
    return createIndex(m_nodes[node].row, 0, quintptr(node));
}

QModelIndex RecordTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return rootIndex();
    return indexOf(child(nodeOf(parent), row));
}

QModelIndex RecordTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int parent = m_nodes[nodeOf(child)].parent;
    return parent < 0 ? QModelIndex() : indexOf(parent);
}

int RecordTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_nodes.empty() ? 0 : 1;
    if (parent.column() != 0)
        return 0;
    return childCount(nodeOf(parent));
}

int RecordTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

void RecordTreeModel::setHighlighted(const QSet<int> &ids)
{
    const QSet<int> before = std::exchange(m_highlighted, ids);
    for (int node = 0; node < int(m_nodes.size()); ++node) {
        const int id = m_nodes[node].record->id();
        if (before.contains(id) != m_highlighted.contains(id))
            emit dataChanged(indexOf(node), indexOf(node), {Qt::BackgroundRole});
    }
}

bool RecordTreeModel::isHighlighted(const QModelIndex &index) const
{
    return index.isValid() && m_highlighted.contains(m_nodes[nodeOf(index)].record->id());
}

QVariant RecordTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int node = nodeOf(index);
    const v1::ListRecordsResponse &record = *m_nodes[node].record;
    switch (role) {
    case Qt::DisplayRole:
        return readableText(record.name());
    case Qt::DecorationRole:
        // Roots carry no icon.
        return node == 0 ? QVariant() : QVariant(getIcon(record.typ()));
    case Qt::CheckStateRole:
        return m_ticks[node];
    case Qt::BackgroundRole:
        return m_highlighted.contains(record.id()) ? QVariant(arrivalBackground()) : QVariant();
    case RecordIdRole:
        return record.id();
    default:
        return {};
    }
}

Qt::CheckState RecordTreeModel::tickFromChildren(int node) const
{
    bool anyTicked = false;
    bool allTicked = true;
    for (int row = 0; row < childCount(node); ++row) {
        const Qt::CheckState tick = m_ticks[child(node, row)];
        anyTicked = anyTicked || tick != Qt::Unchecked;
        allTicked = allTicked && tick == Qt::Checked;
    }
    if (allTicked)
        return Qt::Checked;
    return anyTicked ? Qt::PartiallyChecked : Qt::Unchecked;
}

void RecordTreeModel::emitChildrenChanged(int node)
{
    const int count = childCount(node);
    if (count > 0)
        emit dataChanged(indexOf(child(node, 0)), indexOf(child(node, count - 1)),
                         {Qt::CheckStateRole});
}

bool RecordTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // A partial tick is only ever the sum of the children's ticks.
    const Qt::CheckState tick =
        value.value<Qt::CheckState>() == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    const int first = nodeOf(index);
    const Node &ticked = m_nodes[first];
    std::fill(m_ticks.begin() + first, m_ticks.begin() + ticked.end, tick);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    for (int node = first; node < ticked.end; ++node)
        emitChildrenChanged(node);
    for (int node = ticked.parent; node >= 0; node = m_nodes[node].parent) {
        const Qt::CheckState summed = tickFromChildren(node);
        if (summed == m_ticks[node])
            break;
        m_ticks[node] = summed;
        const QModelIndex changed = indexOf(node);
        emit dataChanged(changed, changed, {Qt::CheckStateRole});
    }
    emit ticksChanged();
    return true;
}

Qt::ItemFlags RecordTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}
