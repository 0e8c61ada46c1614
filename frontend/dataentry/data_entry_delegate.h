// Draws the field cells of the data entry table as text boxes and edits them
// in one: every change of the box's text goes to the model at once.
#ifndef ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_DELEGATE_H
#define ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_DELEGATE_H

#include <QStyledItemDelegate>

class DataEntryDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // The model has every keystroke already.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};

#endif
