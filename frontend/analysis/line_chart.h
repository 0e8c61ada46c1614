// A report as one line over its categories, filled down to the base, with a
// tooltip and crosshair on the datum under the pointer while it is pressed.
#ifndef ORVANE_FRONTEND_ANALYSIS_LINE_CHART_H
#define ORVANE_FRONTEND_ANALYSIS_LINE_CHART_H

#include "analysis/report_view.h"

#include <QChartView>

class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;

// The categories labelled on an axis of `count` of them: all when there are
// at most `maxLabels`, otherwise an evenly spaced subset of at most that many.
QList<int> labelledCategories(int count, int maxLabels);

class LineChartView : public QChartView
{
    Q_OBJECT

public:
    LineChartView(QChart *chart, QLineSeries *line, QList<ChartDatum> data, QString name);

    // The datum under the tooltip, or -1 before any press.
    int selectedIndex() const { return m_selected; }
    QString tooltipText() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void select(const QPointF &viewPosition);
    void makeGuides();

    QLineSeries *m_line;
    QList<ChartDatum> m_data;
    QString m_name;
    int m_selected = -1;
    QGraphicsLineItem *m_vertical = nullptr;
    QGraphicsLineItem *m_horizontal = nullptr;
    QGraphicsRectItem *m_tooltip = nullptr;
    QGraphicsSimpleTextItem *m_tooltipText = nullptr;
};

class LineChart final : public ReportView
{
    Q_OBJECT

public:
    LineChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent = nullptr);

protected:
    QWidget *makeContent(const FeatureReport &report) override;
};

#endif
