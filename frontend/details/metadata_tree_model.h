// A record's metadata forest as a tree model. Each node is known by its triple
// (namespace, name, index), where the index counts the nodes with the same
// namespace and name before it in a pre-order walk of the whole forest.
#ifndef ORVANE_FRONTEND_DETAILS_METADATA_TREE_MODEL_H
#define ORVANE_FRONTEND_DETAILS_METADATA_TREE_MODEL_H

#include "orvane/v1/orvane.pb.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPair>

#include <memory>
#include <vector>

struct MetadataItem
{
    QString nameSpace;
    QString name;
    QString value;
    int index = 0;
    MetadataItem *parent = nullptr;
    std::vector<std::unique_ptr<MetadataItem>> children;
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
    enum Role { NamespaceRole = Qt::UserRole + 1, NameRole, ValueRole, IndexRole };

    explicit MetadataTreeModel(QObject *parent = nullptr);

    void setMetadata(const google::protobuf::RepeatedPtrField<orvane::v1::Metadata> &metadata);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const std::vector<std::unique_ptr<MetadataItem>> &childrenOf(const QModelIndex &parent) const;
    int rowOf(const MetadataItem *item) const;

    std::vector<std::unique_ptr<MetadataItem>> m_roots;
};

// The text labelling a node: its name, then its namespace in parentheses.
QString metadataLabel(const QString &name, const QString &nameSpace);

#endif
