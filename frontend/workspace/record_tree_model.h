// A tick-box tree over one listing of the server. The listing itself is the
// data: the model only adds a flat index over it (parents, rows, subtree
// ranges) and one tick state per node, so a listing of 100,000 records costs a
// few megabytes and a few milliseconds, not a widget per node.
#ifndef ORVANE_FRONTEND_WORKSPACE_RECORD_TREE_MODEL_H
#define ORVANE_FRONTEND_WORKSPACE_RECORD_TREE_MODEL_H

#include "orvane/v1/orvane.pb.h"

#include <QAbstractItemModel>
#include <QList>
#include <QSet>

#include <memory>
#include <vector>

class RecordTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role { RecordIdRole = Qt::UserRole + 1 };

    explicit RecordTreeModel(QObject *parent = nullptr);

    // Replaces the whole tree. A node without children starts ticked when its
    // id is in `ticked`; one with children shows what its children sum to.
    // Null empties it.
    void setListing(std::shared_ptr<const orvane::v1::ListRecordsResponse> root, const QSet<int> &ticked = {});

    // The listing's root node, invalid when there is none.
    QModelIndex rootIndex() const;
    int recordId(const QModelIndex &index) const;
    // The first row (pre-order) of record `id`, or an invalid index.
    QModelIndex indexOfRecord(int id) const;
    // The first row (pre-order) below `parent` whose text is `name`, or an
    // invalid index.
    QModelIndex findNamed(const QString &name, const QModelIndex &parent = {}) const;
    // The record id of the node's parent in the tree, -1 for the root.
    int parentRecordId(const QModelIndex &index) const;

    // Records shown with a highlight until the next listing: those that just
    // arrived. Ids not in the listing are ignored.
    void setHighlighted(const QSet<int> &ids);
    bool isHighlighted(const QModelIndex &index) const;

    // Ids of the fully ticked nodes, and with `includePartial` also those of the
    // partly ticked ones, in tree order (a node before its children).
    QList<int> tickedIds(bool includePartial) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // After the user changed ticks; not after setListing.
    void ticksChanged();

private:
    struct Node
    {
        const orvane::v1::ListRecordsResponse *record;
        int parent;     // node number, -1 for the root
        int row;        // among the parent's children
        int end;        // one past the last node of the subtree (nodes are in pre-order)
        int childBegin; // first entry in m_children
    };

    int nodeOf(const QModelIndex &index) const { return static_cast<int>(index.internalId()); }
    QModelIndex indexOf(int node) const;
    int childCount(int node) const { return m_nodes[node].record->children_size(); }
    int child(int node, int row) const { return m_children[m_nodes[node].childBegin + row]; }
    Qt::CheckState tickFromChildren(int node) const;
    void emitChildrenChanged(int node);

    std::shared_ptr<const orvane::v1::ListRecordsResponse> m_listing;
    std::vector<Node> m_nodes;
    std::vector<int> m_children;
    std::vector<Qt::CheckState> m_ticks;
    QSet<int> m_highlighted;
};

#endif
