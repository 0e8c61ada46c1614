// What the page's Qt charts share: a bare chart (no title, legend,
// background or animation) in a borderless view, and a count axis whose
// ticks fall on whole numbers.
#ifndef ORVANE_FRONTEND_ANALYSIS_CHART_FRAME_H
#define ORVANE_FRONTEND_ANALYSIS_CHART_FRAME_H

#include <QFont>
#include <QMargins>
#include <QString>
#include <QtGlobal>

class QChart;
class QCategoryAxis;
class QChartView;
class QValueAxis;

// `margins` lie around the plot and its axes.
QChart *bareChart(const QMargins &margins);

// The view shows the chart on the page's own background.
QChartView *chartView(QChart *chart);
void styleChartView(QChartView *view);

// Axis labels are small: a report can have many categories to name.
QFont axisLabelFont();

// Qt Charts reads labels as markup; report values such as "<1KB" are text.
QString chartLabel(const QString &value);

// An axis over `count` categories, each a band of width 1 around its
// index, with `room` bands more before the first and after the last; the
// caller names the categories it labels.
QCategoryAxis *ordinalAxis(int count, qreal room = 0);
// The band range again: attaching an axis to a series resets its range.
void fitOrdinalRange(QCategoryAxis *axis, int count, qreal room = 0);

// Labelled 0 up to at least `maxCount`, with a few ticks at round whole
// numbers, whatever the counts' size.
QValueAxis *countAxis(qint64 maxCount);

#endif
