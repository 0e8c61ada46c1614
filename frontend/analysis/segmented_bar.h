// One horizontal bar cut into segments, each as long as its share of the
// total, with a legend of coloured dots and labels below it.
#ifndef ORVANE_FRONTEND_ANALYSIS_SEGMENTED_BAR_H
#define ORVANE_FRONTEND_ANALYSIS_SEGMENTED_BAR_H

#include "analysis/features_provider.h"

#include <QList>
#include <QRectF>
#include <QWidget>

class SegmentedBar : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedBar(QList<Segment> segments, QWidget *parent = nullptr);

    const QList<Segment> &segments() const { return m_segments; }
    // Where each segment is drawn, by index; empty for a segment of no share.
    QList<QRectF> segmentRects() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintLegend(QPainter &painter, qreal top) const;

    QList<Segment> m_segments;
};

#endif
