#include "check_indicator.h"

#include <QAbstractItemView>
#include <QStyle>
#include <QStyleOptionViewItem>

QRect checkIndicatorRect(const QAbstractItemView *view, const QModelIndex &index)
{
    if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable))
        return {};
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    option.index = index;
    // The box leads the row whatever follows it (icon, text), so only its
    // presence matters to where the style puts it.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
}
