#include "details/metadata_tree_view.h"

#include "check_indicator.h"
#include "details/metadata_tree_model.h"
#include "details/record_details_dialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace {

// Rows as tall as the widget they carry: an item with a value box is taller
// than one with a label alone. The widget takes the item's text area, so a
// check box stays visible and clickable beside it.
class IndexWidgetDelegate : public QStyledItemDelegate
{
public:
    explicit IndexWidgetDelegate(QTreeView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (const QWidget *widget = m_view->indexWidget(index))
            return widget->sizeHint();
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    QTreeView *m_view;
};

void addIndexWidgets(QTreeView *view, QAbstractItemModel *model, const QModelIndex &parent)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        view->setIndexWidget(index, metadataInput(index.data(MetadataTreeModel::NameRole).toString(),
                                                  index.data(MetadataTreeModel::NamespaceRole).toString(),
                                                  index.data(MetadataTreeModel::ValueRole).toString(),
                                                  index.data(MetadataTreeModel::DistinctionRole).toString()));
        addIndexWidgets(view, model, index);
    }
}

} // namespace

MetadataTreeView::MetadataTreeView(MetadataTreeModel *model, QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // A row is as wide as its value box; the tree scrolls sideways.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setItemDelegate(new IndexWidgetDelegate(this));
    setModel(model);
}

void MetadataTreeView::showItems()
{
    addIndexWidgets(this, model(), {});
    expandAll();
}

QRect MetadataTreeView::checkRect(const QModelIndex &index) const
{
    return checkIndicatorRect(this, index);
}

void MetadataTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (event->button() == Qt::LeftButton && checkRect(index).contains(position)) {
        toggle(index);
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void MetadataTreeView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !checkRect(currentIndex()).isEmpty()) {
        toggle(currentIndex());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void MetadataTreeView::toggle(const QModelIndex &index)
{
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model()->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
