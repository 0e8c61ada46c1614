// The view both metadata dialogs show a record's tree in: every item carries
// its label and value box as a widget, beside its check box where the model
// has them, and rows are as tall as those widgets.
#ifndef ORVANE_FRONTEND_DETAILS_METADATA_TREE_VIEW_H
#define ORVANE_FRONTEND_DETAILS_METADATA_TREE_VIEW_H

#include <QTreeView>

class MetadataTreeModel;

class MetadataTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit MetadataTreeView(MetadataTreeModel *model, QWidget *parent = nullptr);

    // Puts a fresh item widget on every item and expands the whole tree; call
    // after each new metadata.
    void showItems();
    // The width the widest row asks for, indentation included.
    int contentWidth() const { return sizeHintForColumn(0); }
    // Where the item's check box is drawn; empty for an item without one.
    QRect checkRect(const QModelIndex &index) const;

protected:
    // An item widget is an editor to the view, so clicks never reach the
    // delegate's check box handling: the view toggles the boxes itself.
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggle(const QModelIndex &index);
};

#endif
