/*
 * Builds the parts the page's charts are assembled from. A caller makes a bare chart, adds series
 * and axes to it, then wraps it in a view; ordinalAxis places category i at value i, and countAxis
 * picks its tick interval through roundStep.
 */
#include "analysis/chart_frame.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QValueAxis>

#include <cmath>

namespace {

constexpr int countTicks = 5;

// The smallest of 1, 2 and 5 times a power of ten that is at least `step`,
// and never below 1: counts are whole.
double roundStep(double step)
{
    // A step of 1 or less, which includes a zero count, returns here, so log10 never sees 0.
    if (!(step > 1))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    // For a step of 46 the power is 10 and the factors give 10, 20, then 50, which is returned.
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= step)
            return factor * power;
    }
    return 10 * power;
}

} // namespace

QChart *bareChart(const QMargins &margins)
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundVisible(false);
    chart->setMargins(margins);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    return chart;
}

QChartView *chartView(QChart *chart)
{
    auto *view = new QChartView(chart);
    styleChartView(view);
    return view;
}

void styleChartView(QChartView *view)
{
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
}

QFont axisLabelFont()
{
    QFont font;
    font.setPixelSize(10);
    return font;
}

QString chartLabel(const QString &value)
{
    return value.toHtmlEscaped();
}

QCategoryAxis *ordinalAxis(int count, qreal room)
{
    auto *axis = new QCategoryAxis;
    axis->setLabelsFont(axisLabelFont());
    // Qt measures a category label against its band's share of the axis,
    // which elides short labels that have room beside them.
    axis->setTruncateLabels(false);
    axis->setStartValue(-0.5);
    fitOrdinalRange(axis, count, room);
    return axis;
}

void fitOrdinalRange(QCategoryAxis *axis, int count, qreal room)
{
    // An empty report is treated as one category, so the range keeps a width of at least 1.
    axis->setRange(-0.5 - room, std::max(count, 1) - 0.5 + room);
}

QValueAxis *countAxis(qint64 maxCount)
{
    // A largest count of 230 gives 46, rounded to a step of 50, and a top of 250.
    const double step = roundStep(double(std::max<qint64>(maxCount, 0)) / countTicks);
    // With no counts the top is the step itself, 1, so the axis never has an empty range.
    const double top = std::max(step, std::ceil(double(std::max<qint64>(maxCount, 0)) / step) * step);
    auto *axis = new QValueAxis;
    axis->setRange(0, top);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    axis->setMinorTickCount(0);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setLabelsFont(axisLabelFont());
    return axis;
}
