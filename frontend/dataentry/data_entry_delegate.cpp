#include "dataentry/data_entry_delegate.h"

#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int inset = 4;

} // namespace

void DataEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem inner = option;
    inner.rect = option.rect.adjusted(inset, 0, -inset, 0);
    if (index.flags() & Qt::ItemIsEditable) {
        painter->save();
        painter->setPen(QColor(0, 0, 0, 40));
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(QRectF(option.rect.adjusted(2, 2, -3, -3)), 3, 3);
        painter->restore();
        inner.rect = option.rect.adjusted(inset + 2, 0, -inset - 2, 0);
    }
    QStyledItemDelegate::paint(painter, inner, index);
}

QWidget *DataEntryDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                         const QModelIndex &index) const
{
    auto *box = new QLineEdit(parent);
    const QPersistentModelIndex cell(index);
    // textEdited, not textChanged: filling the box from the model is no edit.
    connect(box, &QLineEdit::textEdited, box, [cell](const QString &text) {
        if (cell.isValid())
            const_cast<QAbstractItemModel *>(cell.model())->setData(cell, text, Qt::EditRole);
    });
    return box;
}

void DataEntryDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QLineEdit *>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // The model echoes each keystroke; rewriting the same text would move
    // the cursor to the end.
    if (box->text() != text)
        box->setText(text);
}

void DataEntryDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &) const
{
    editor->setGeometry(option.rect.adjusted(2, 2, -3, -3));
}
