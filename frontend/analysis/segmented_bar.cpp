/*
 * Draws the bar and, under it, a legend that wraps into rows. The geometry of the segments is
 * worked out from the current width on each call and not stored, so painting follows a resize.
 * Legend positions are found while drawing, from the widget's font.
 */
#include "analysis/segmented_bar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr qreal barInsetX = 16;
constexpr qreal barInsetY = 6;
constexpr qreal thickness = 10;
constexpr qreal gap = 3;
constexpr qreal legendInsetX = 8;
constexpr qreal legendInsetY = 4;
constexpr qreal legendSpacing = 4;
constexpr qreal dotSize = 10;

} // namespace

SegmentedBar::SegmentedBar(QList<Segment> segments, QWidget *parent)
    : QWidget(parent), m_segments(std::move(segments))
{
}

QList<QRectF> SegmentedBar::segmentRects() const
{
    // One empty rectangle for each segment, so that indices match `m_segments`; those without a
    // positive value stay empty and are passed over when painting.
    QList<QRectF> rects(m_segments.size());
    qint64 total = 0;
    int shown = 0;
    for (const Segment &segment : m_segments) {
        if (segment.value > 0) {
            total += segment.value;
            ++shown;
        }
    }
    if (total <= 0)
        return rects;
    // Gaps come off before the shares are taken, so segments and gaps together fill the bar. At a
    // width of 500 with three shown, 500 - 32 - 6 leaves 462, and a segment with half the total
    // gets 231. A widget too narrow gives 0, not a negative length.
    const qreal length = std::max<qreal>(0, width() - 2 * barInsetX - gap * (shown - 1));
    qreal x = barInsetX;
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].value <= 0)
            continue;
        const qreal segmentLength = length * (double(m_segments[i].value) / double(total));
        rects[i] = QRectF(x, barInsetY, segmentLength, thickness);
        x += segmentLength + gap;
    }
    return rects;
}

void SegmentedBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QList<QRectF> rects = segmentRects();
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].isEmpty())
            continue;
        // A stadium: ends as round as the thickness allows, but a sliver of
        // a segment never grows past its own length.
        const qreal radius = std::min(rects[i].height(), rects[i].width()) / 2;
        painter.setBrush(m_segments[i].color);
        painter.drawRoundedRect(rects[i], radius, radius);
    }
    paintLegend(painter, barInsetY + thickness + barInsetY + legendInsetY);
}

void SegmentedBar::paintLegend(QPainter &painter, qreal top) const
{
    const QFontMetricsF metrics(font());
    const qreal rowHeight = std::max(dotSize, metrics.height());
    const qreal left = legendInsetX;
    const qreal right = width() - legendInsetX;
    qreal x = left;
    qreal y = top;
    painter.setPen(palette().color(QPalette::WindowText));
    // Segments of no share are listed as well, though the bar shows nothing for them.
    for (const Segment &segment : m_segments) {
        const qreal room = std::max<qreal>(0, right - left - dotSize - legendSpacing);
        const QString text = metrics.elidedText(segment.label, Qt::ElideRight, room);
        const qreal itemWidth = dotSize + legendSpacing + metrics.horizontalAdvance(text);
        // The first item of a row never wraps, which would only leave an empty row above it; its
        // text has already been elided to the row's width.
        if (x > left && x + itemWidth > right) {
            x = left;
            y += rowHeight + legendSpacing;
        }
        // The dot needs no outline, but the text after it needs the pen set before the loop, which
        // restore() brings back.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(segment.color);
        painter.drawEllipse(QRectF(x, y + (rowHeight - dotSize) / 2, dotSize, dotSize));
        painter.restore();
        painter.drawText(QRectF(x + dotSize + legendSpacing, y, itemWidth - dotSize - legendSpacing, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        x += itemWidth + legendSpacing;
    }
}
