// Where an item view draws an item's tick box. Views report a press on the
// box as a press on the row, so the views that act on a row press (details,
// toggling) ask this first.
#ifndef ORVANE_FRONTEND_CHECK_INDICATOR_H
#define ORVANE_FRONTEND_CHECK_INDICATOR_H

#include <QRect>

class QAbstractItemView;
class QModelIndex;

// The box of `index` in viewport coordinates; empty when the item has none.
QRect checkIndicatorRect(const QAbstractItemView *view, const QModelIndex &index);

#endif
