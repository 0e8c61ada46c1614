/*
 * Draws a report as a line over a filled area and shows guides and a tooltip for the category the
 * user presses or drags to. LineChart builds the series with each feature's index as its x value,
 * then hands the chart, the line and the data to a LineChartView. The view relies on that shared
 * index: it maps a pointer position back to an x value, rounds it to a category and looks the
 * category up in its data.
 */
#include "analysis/line_chart.h"

#include "analysis/chart_frame.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

const QColor lineColor(0xFF, 0x7F, 0x3E);
constexpr int areaAlpha = 80;
constexpr qreal singlePointSize = 10;
constexpr int maxAxisLabels = 10;
const QPointF tooltipOffset(-20, -20);
constexpr qreal tooltipPadding = 6;

} // namespace

QList<int> labelledCategories(int count, int maxLabels)
{
    QList<int> positions;
    if (count <= 0 || maxLabels <= 0)
        return positions;
    // Rounding the division up keeps the labels within the limit: 23 categories with at most 10
    // labels give a step of 3 and the positions 0, 3, up to 21, eight in all.
    const int step = (count + maxLabels - 1) / maxLabels;
    for (int i = 0; i < count; i += step)
        positions.append(i);
    return positions;
}

LineChartView::LineChartView(QChart *chart, QLineSeries *line, QList<ChartDatum> data, QString name)
    : QChartView(chart), m_line(line), m_data(std::move(data)), m_name(std::move(name))
{
    styleChartView(this);
}

QString LineChartView::tooltipText() const
{
    // A negative index means nothing is selected yet; select stores only indices from 0 up.
    if (m_selected < 0)
        return QString();
    const ChartDatum &datum = m_data[m_selected];
    const QString category = datum.value(m_name).toString();
    const QString count = QString::number(datum.value(countKey()).toLongLong());
    return (m_name.isEmpty() ? category : m_name + QStringLiteral(": ") + category) + QLatin1Char('\n')
           + countKey() + QStringLiteral(": ") + count;
}

void LineChartView::mousePressEvent(QMouseEvent *event)
{
    select(event->position());
    QChartView::mousePressEvent(event);
}

void LineChartView::mouseMoveEvent(QMouseEvent *event)
{
    // Only a drag moves the selection; passing over the chart with no button held leaves it alone.
    if (event->buttons() != Qt::NoButton)
        select(event->position());
    QChartView::mouseMoveEvent(event);
}

void LineChartView::select(const QPointF &viewPosition)
{
    // With no data the clamp below would have an upper bound of -1, under its lower bound, which
    // std::clamp does not allow.
    if (m_data.isEmpty())
        return;
    QChart *shown = chart();
    // The pointer goes from view to scene to chart coordinates, which are what mapToValue and
    // plotArea work in.
    const QPointF inChart = shown->mapFromScene(mapToScene(viewPosition.toPoint()));
    const QRectF plot = shown->plotArea();
    const QPointF value = shown->mapToValue(inChart, m_line);
    // Before the plot is laid out there is no value under the pointer.
    if (!std::isfinite(value.x()) || plot.isEmpty())
        return;
    // Snaps to the nearest category; the count follows the pointer, kept
    // inside the plot.
    m_selected = std::clamp(qRound(value.x()), 0, int(m_data.size()) - 1);
    // The vertical guide stands on the category, not under the pointer: an x value of 2.6 selects
    // category 3, and the guide is drawn at 3.
    const qreal x = shown->mapToPosition(QPointF(m_selected, 0), m_line).x();
    const qreal y = std::clamp(inChart.y(), plot.top(), plot.bottom());

    makeGuides();
    m_vertical->setLine(x, plot.top(), x, plot.bottom());
    m_horizontal->setLine(plot.left(), y, plot.right(), y);
    // The text must be set before its bounding box is measured, and after m_selected has changed,
    // since tooltipText reads it.
    m_tooltipText->setText(tooltipText());
    const QRectF textBox = m_tooltipText->boundingRect().adjusted(-tooltipPadding, -tooltipPadding,
                                                                 tooltipPadding, tooltipPadding);
    // The tooltip sits above and left of the datum; near the chart's edges
    // it is kept inside.
    QPointF bottomRight = QPointF(x, y) + tooltipOffset;
    // For a datum at (300, 100) and a text box of 80 by 30, the lower right corner is (280, 80)
    // and the box starts at (200, 50).
    QRectF box(bottomRight - QPointF(textBox.width(), textBox.height()), textBox.size());
    const QRectF bounds = shown->boundingRect();
    // The inner max keeps the clamp's bounds in order when the box is wider than the chart; it
    // then starts at the left edge. The next line does the same for the height.
    box.moveLeft(std::clamp(box.left(), bounds.left(), std::max(bounds.left(), bounds.right() - box.width())));
    box.moveTop(std::clamp(box.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - box.height())));
    m_tooltip->setRect(QRectF(QPointF(0, 0), box.size()));
    m_tooltip->setPos(box.topLeft());
    // The text is a child of the box, so its position is relative to the box and only the padding
    // is needed.
    m_tooltipText->setPos(tooltipPadding, tooltipPadding);
    for (QGraphicsItem *item : {static_cast<QGraphicsItem *>(m_vertical),
                                static_cast<QGraphicsItem *>(m_horizontal),
                                static_cast<QGraphicsItem *>(m_tooltip)})
        item->show();
}

void LineChartView::makeGuides()
{
    // The guides and the tooltip are made together on first use, so the tooltip stands for all of
    // them.
    if (m_tooltip)
        return;
    // Children of the chart, so that they live and move with it.
    const QPen guidePen(QColor(0, 0, 0, 90), 1, Qt::DashLine);
    m_vertical = new QGraphicsLineItem(chart());
    m_horizontal = new QGraphicsLineItem(chart());
    m_vertical->setPen(guidePen);
    m_horizontal->setPen(guidePen);
    m_tooltip = new QGraphicsRectItem(chart());
    m_tooltip->setBrush(QColor(255, 255, 255, 235));
    m_tooltip->setPen(QPen(QColor(0, 0, 0, 40), 1));
    m_tooltipText = new QGraphicsSimpleTextItem(m_tooltip);
    // Raised above the series. The text needs no value of its own, as a child is drawn with its
    // parent.
    for (QGraphicsItem *item : {static_cast<QGraphicsItem *>(m_vertical),
                                static_cast<QGraphicsItem *>(m_horizontal),
                                static_cast<QGraphicsItem *>(m_tooltip)})
        item->setZValue(10);
}

LineChart::LineChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent)
    : ReportView(container, report, parent)
{
    setFixedSize(500, 300);
    watchReport();
}

QWidget *LineChart::makeContent(const FeatureReport &report)
{
    const QString name = label(reportType());
    QList<ChartDatum> data = asTuples(name, report);

    // Room on the right for the last category's label, centred on its datum.
    QChart *chart = bareChart(QMargins(0, 0, 20, 0));
    auto *line = new QLineSeries;
    // The area only reads this series and the chart never has it added, so the chart is made its
    // parent to delete it.
    auto *upper = new QLineSeries(chart);
    qint64 maxCount = 0;
    for (int i = 0; i < data.size(); ++i) {
        const qint64 count = data[i].value(countKey()).toLongLong();
        maxCount = std::max(maxCount, count);
        line->append(i, double(count));
        upper->append(i, double(count));
    }
    line->setPen(QPen(lineColor, 2));
    // One month is a line of no length, which draws nothing: its point is
    // drawn instead.
    if (data.size() == 1) {
        line->setPointsVisible(true);
        line->setMarkerSize(singlePointSize);
        line->setBrush(lineColor);
    }
    // Given no lower series, the area fills down to the axis.
    auto *area = new QAreaSeries(upper);
    QColor fill = lineColor;
    fill.setAlpha(areaAlpha);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);
    // Series are drawn in the order they are added, so the line comes second to lie on top of the
    // fill.
    chart->addSeries(area);
    chart->addSeries(line);

    // At most ten categories are named, evenly spaced.
    QCategoryAxis *categoryAxis = ordinalAxis(int(data.size()));
    categoryAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int position : labelledCategories(int(data.size()), maxAxisLabels))
        categoryAxis->append(chartLabel(data[position].value(name).toString()), position);
    // An axis must belong to the chart before a series there can be attached to it.
    chart->addAxis(categoryAxis, Qt::AlignBottom);
    QValueAxis *counts = countAxis(maxCount);
    chart->addAxis(counts, Qt::AlignLeft);
    for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(area), static_cast<QAbstractSeries *>(line)}) {
        series->attachAxis(categoryAxis);
        series->attachAxis(counts);
    }
    fitOrdinalRange(categoryAxis, int(data.size()));

    // The data is moved out last, since the axis labels and ranges above still read it. The view
    // takes ownership of the chart, and the chart owns the line.
    return new LineChartView(chart, line, std::move(data), name);
}
