#include "analysis/pie_chart.h"

#include "analysis/chart_frame.h"

#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QPieSlice>

#include <algorithm>

namespace {

const QColor labelColor(255, 255, 255, 230);
constexpr int labelPixelSize = 10;

} // namespace

PieChart::PieChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent)
    : ReportView(container, report, parent)
{
    setFixedSize(350, 200);
    watchReport();
}

QWidget *PieChart::makeContent(const FeatureReport &report)
{
    const QString name = label(reportType());
    const QList<ChartDatum> data = asTuples(name, report);
    qint64 total = 0;
    for (const ChartDatum &datum : data)
        total += std::max<qint64>(datum.value(countKey()).toLongLong(), 0);

    auto *series = new QPieSeries;
    series->setPieSize(0.95);
    QFont labelFont;
    labelFont.setPixelSize(labelPixelSize);
    // Shares of nothing are no disc at all.
    if (total > 0) {
        for (int i = 0; i < data.size(); ++i) {
            const qint64 count = std::max<qint64>(data[i].value(countKey()).toLongLong(), 0);
            QPieSlice *slice = series->append(chartLabel(data[i].value(name).toString()), double(count));
            slice->setColor(getColor(i));
            slice->setBorderColor(Qt::white);
            slice->setLabelVisible(true);
            slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
            slice->setLabelColor(labelColor);
            slice->setLabelFont(labelFont);
        }
    }

    QChart *chart = bareChart(QMargins(0, 10, 0, 0));
    chart->addSeries(series);
    return chartView(chart);
}
