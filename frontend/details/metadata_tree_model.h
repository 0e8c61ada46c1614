// A record's metadata forest as a tree model. Each node is known by its triple
// (namespace, name, index), where the index counts the nodes with the same
// namespace and name before it in a pre-order walk of the whole forest, and by
// its node path, the triples from its top-level ancestor down to itself.
// Items may carry check boxes, each standing for the one node it sits on.
#ifndef ORVANE_FRONTEND_DETAILS_METADATA_TREE_MODEL_H
#define ORVANE_FRONTEND_DETAILS_METADATA_TREE_MODEL_H

#include "orvane/v1/orvane.pb.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPair>

#include <functional>
#include <memory>
#include <vector>

struct NodeTriple
{
    QString nameSpace;
    QString name;
    int index = 0;
    // For a checksum group, its "algorithm": a column below it finds the
    // group of that algorithm in every record, whatever its position there.
    QString algorithm = {};

    friend bool operator==(const NodeTriple &, const NodeTriple &) = default;
};

using NodePath = QList<NodeTriple>;

struct MetadataItem
{
    QString nameSpace;
    QString name;
    QString value;
    int index = 0;
    // What tells this group from others of its name: a checksum's
    // algorithm, an identification's tool; empty for any other node.
    QString distinction;
    QString algorithm;
    Qt::CheckState check = Qt::Unchecked;
    MetadataItem *parent = nullptr;
    std::vector<std::unique_ptr<MetadataItem>> children;

    NodeTriple triple() const { return {nameSpace, name, index, algorithm}; }
    NodePath path() const;
};

// The last index given to each (namespace, name); one table per tree.
using CounterTable = QHash<QPair<QString, QString>, int>;

// One item per node of `nodes`, each with its children, numbered through
// `counters` in pre-order.
std::vector<std::unique_ptr<MetadataItem>> addChildren(
    const google::protobuf::RepeatedPtrField<orvane::v1::Metadata> &nodes, CounterTable &counters,
    MetadataItem *parent = nullptr);

class MetadataTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role { NamespaceRole = Qt::UserRole + 1, NameRole, ValueRole, IndexRole, DistinctionRole };

    // Answers whether the node at a path starts ticked.
    using TickRule = std::function<bool(const NodePath &)>;

    explicit MetadataTreeModel(QObject *parent = nullptr);

    // With check boxes, every item can be ticked by the user; ticking one
    // changes no other item.
    void setCheckable(bool checkable) { m_checkable = checkable; }
    void setMetadata(const google::protobuf::RepeatedPtrField<orvane::v1::Metadata> &metadata,
                     const TickRule &ticked = {});
    NodePath nodePath(const QModelIndex &index) const;
    // The item at a node path, or an invalid index.
    QModelIndex indexOf(const NodePath &path) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A change of Qt::CheckStateRole is the user toggling the item.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void tickToggled(Qt::CheckState state, const NodePath &path);

private:
    const std::vector<std::unique_ptr<MetadataItem>> &childrenOf(const QModelIndex &parent) const;
    int rowOf(const MetadataItem *item) const;

    std::vector<std::unique_ptr<MetadataItem>> m_roots;
    bool m_checkable = false;
};

// The text labelling a node: its name, then its namespace in parentheses,
// then what tells its group apart, if anything: "checksum (orvane): SHA256".
QString metadataLabel(const QString &name, const QString &nameSpace, const QString &distinction = {});

#endif
