#include "workspace/records_tree_view.h"

#include "check_indicator.h"

#include <QHeaderView>
#include <QMouseEvent>

RecordsTreeView::RecordsTreeView(QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    // Long names widen the tree; the pane scrolls rather than cutting them.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (!m_releaseOnTick)
            emit rowClicked(index);
    });
}

void RecordsTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class toggles the box and then reports the release as a
    // click on the row; a tick must not also open the row.
    const QPoint position = event->position().toPoint();
    m_releaseOnTick = checkIndicatorRect(this, indexAt(position)).contains(position);
    QTreeView::mouseReleaseEvent(event);
    m_releaseOnTick = false;
}

void RecordsTreeView::setRootTrailer(QWidget *widget, int gap)
{
    // The old widget may be the one whose click led here.
    if (m_trailer) {
        m_trailer->hide();
        m_trailer->deleteLater();
    }
    m_trailer = widget;
    m_gap = gap;
    if (widget) {
        widget->setParent(viewport());
        widget->show();
    }
    placeTrailer();
}

void RecordsTreeView::updateGeometries()
{
    QTreeView::updateGeometries();
    placeTrailer();
}

void RecordsTreeView::placeTrailer()
{
    if (!m_trailer || !model())
        return;
    const QModelIndex root = model()->index(0, 0);
    if (!root.isValid()) {
        m_trailer->hide();
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(root);
    option.index = root;
    option.text = root.data().toString();
    option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The style insets the text by the focus frame's margin plus one.
    const int inset = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int x = text.left() + inset + option.fontMetrics.horizontalAdvance(option.text) + m_gap;
    const QSize size = m_trailer->sizeHint();
    m_trailer->setGeometry(x, option.rect.center().y() - size.height() / 2, size.width(),
                           size.height());
    m_trailer->show();
}
