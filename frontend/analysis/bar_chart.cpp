#include "analysis/bar_chart.h"

#include "analysis/chart_frame.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHash>
#include <QHorizontalStackedBarSeries>
#include <QValueAxis>

#include <algorithm>

namespace {

const QColor axisColor(0xE8, 0xE8, 0xE8);

} // namespace

BarChart::BarChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent)
    : ReportView(container, report, parent)
{
    setFixedSize(500, 300);
    watchReport();
}

QWidget *BarChart::makeContent(const FeatureReport &report)
{
    const QString name = label(reportType());
    const QList<ChartDatum> data = asTuples(name, report);

    // A bar set has one colour, so each colour gets a set of its own that
    // holds only its bars; stacked, every category shows its one bar. A set
    // ends at its last bar, which keeps the values linear in the features.
    auto *series = new QHorizontalStackedBarSeries;
    QStringList categories;
    QList<QBarSet *> sets;
    QHash<QRgb, QBarSet *> setOfColor;
    const std::function<QColor()> colorOfNext = tupleEncoder();
    qint64 maxCount = 0;
    for (int i = 0; i < data.size(); ++i) {
        const qint64 count = data[i].value(countKey()).toLongLong();
        maxCount = std::max(maxCount, count);
        categories.append(data[i].value(name).toString());
        const QColor color = colorOfNext();
        QBarSet *&set = setOfColor[color.rgba()];
        if (!set) {
            set = new QBarSet(QString());
            set->setColor(color);
            set->setPen(Qt::NoPen);
            sets.append(set);
        }
        while (set->count() < i)
            set->append(0);
        set->append(double(count));
    }
    series->append(sets);
    series->setBarWidth(0.7);

    QChart *chart = bareChart(QMargins(0, 10, 0, 0));
    chart->addSeries(series);

    // An axis of category bands rather than QBarCategoryAxis, which cannot
    // be reversed: horizontal bars put the first category at the bottom, and
    // the report reads from the top.
    QCategoryAxis *categoryAxis = ordinalAxis(int(categories.size()));
    categoryAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    for (int i = 0; i < categories.size(); ++i)
        categoryAxis->append(chartLabel(categories[i]), i + 0.5);
    categoryAxis->setLineVisible(true);
    categoryAxis->setLinePen(QPen(axisColor, 1));
    categoryAxis->setGridLineVisible(false);
    categoryAxis->setReverse(true);
    chart->addAxis(categoryAxis, Qt::AlignLeft);
    series->attachAxis(categoryAxis);
    fitOrdinalRange(categoryAxis, int(categories.size()));

    QValueAxis *counts = countAxis(maxCount);
    counts->setLineVisible(false);
    counts->setGridLineVisible(true);
    counts->setGridLinePen(QPen(axisColor, 1));
    chart->addAxis(counts, Qt::AlignBottom);
    series->attachAxis(counts);

    return chartView(chart);
}
