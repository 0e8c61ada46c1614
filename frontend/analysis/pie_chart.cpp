#include "analysis/pie_chart.h"

#include "analysis/chart_frame.h"

#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>

#include <algorithm>

namespace {

constexpr int chartWidth = 500;
constexpr int leastHeight = 200;
constexpr int topMargin = 10;
constexpr int legendPixelSize = 10;
// A legend line; past what the least height holds, the chart grows.
constexpr int legendLine = 16;
// Beside each legend text: its marker and the legend's own margins.
constexpr int legendMarkerRoom = 40;
// What the disc keeps however long the names are.
constexpr int leastDiscWidth = 190;

} // namespace

PieChart::PieChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent)
    : ReportView(container, report, parent)
{
    setFixedSize(chartWidth, leastHeight);
    watchReport();
}

QWidget *PieChart::makeContent(const FeatureReport &report)
{
    const QString name = label(reportType());
    // Beyond the palette a legend of look-alike greys names nothing.
    const QList<ChartDatum> data = asTuples(name, limit(report));
    qint64 total = 0;
    for (const ChartDatum &datum : data)
        total += std::max<qint64>(datum.value(countKey()).toLongLong(), 0);

    auto *series = new QPieSeries;
    series->setPieSize(0.95);
    // Shares of nothing are no disc at all.
    if (total > 0) {
        for (int i = 0; i < data.size(); ++i) {
            const qint64 count = std::max<qint64>(data[i].value(countKey()).toLongLong(), 0);
            QPieSlice *slice = series->append(chartLabel(data[i].value(name).toString()), double(count));
            slice->setColor(getColor(i));
            slice->setBorderColor(Qt::white);
        }
    }

    // Text inside a sector is cut at its edges, and a small sector holds
    // none; the legend beside the disc names every sector whole.
    QChart *chart = bareChart(QMargins(0, topMargin, 0, 0));
    chart->addSeries(series);
    QLegend *legend = chart->legend();
    QFont legendFont;
    legendFont.setPixelSize(legendPixelSize);
    legend->setFont(legendFont);
    legend->setAlignment(Qt::AlignRight);
    legend->setMarkerShape(QLegend::MarkerShapeCircle);
    legend->setShowToolTips(true);
    legend->setVisible(total > 0);
    // Qt gives a legend at the side little room and cuts its texts; it gets
    // what its longest text needs, and a text longer still shows whole in its
    // tooltip.
    const QFontMetrics metrics(legendFont);
    int widest = 0;
    for (const ChartDatum &datum : data)
        widest = std::max(widest, metrics.horizontalAdvance(datum.value(name).toString()));
    legend->setMinimumWidth(std::min(widest + legendMarkerRoom, chartWidth - leastDiscWidth));
    setFixedHeight(std::max(leastHeight, topMargin * 2 + int(series->count()) * legendLine));
    return chartView(chart);
}
