#include "analysis/bar_chart.h"

#include "analysis/chart_frame.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QHash>
#include <QHorizontalStackedBarSeries>
#include <QSet>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

const QColor axisColor(0xE8, 0xE8, 0xE8);
// Qt hides a category label that reaches past its axis' ends, which a label
// centred on the first or last band does.
constexpr qreal bandRoom = 0.5;
constexpr int chartWidth = 500;
constexpr int leastHeight = 300;
// A band holds one line of axis text; past what the least height holds, the
// chart grows. The rest of the height is the top margin and the count axis.
constexpr int leastBand = 16;
constexpr int topMargin = 10;
constexpr int countAxisHeight = 30;

int heightFor(int categories)
{
    const qreal bands = categories + 2 * bandRoom;
    return std::max(leastHeight, topMargin + countAxisHeight + int(std::ceil(bands * leastBand)));
}

} // namespace

BarChart::BarChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent)
    : ReportView(container, report, parent)
{
    setFixedSize(chartWidth, leastHeight);
    watchReport();
}

QWidget *BarChart::makeContent(const FeatureReport &report)
{
    const QString name = label(reportType());
    const bool duplicates = reportType() == orvane::v1::REPORT_TYPE_DUPLICATES;
    const QList<ChartDatum> data = asTuples(name, duplicates ? limit(report) : report);
    QStringList values;
    m_toolTips.clear();
    for (const ChartDatum &datum : data) {
        values.append(datum.value(name).toString());
        m_toolTips.append(values.last() + QStringLiteral(" (")
                          + QString::number(datum.value(countKey()).toLongLong()) + QLatin1Char(')'));
    }
    QStringList categories = values;
    // Groups come named by their first file; a server that names none sends
    // a hash per bar, told apart by its shortest distinct prefix.
    const bool named = report.features_size() > 0 && !report.features(0).label().empty();
    if (duplicates && !named) {
        const bool hasOther = report.features_size() > shownFeatures;
        const QStringList digests = hasOther ? values.mid(0, shownFeatures) : values;
        categories = shortDigests(digests);
        if (hasOther)
            categories.append(values.last());
    }

    // The axis knows a category by its text: two groups whose first files
    // share a name would be one bar. Invisible marks keep them apart.
    QSet<QString> seen;
    for (QString &category : categories) {
        while (seen.contains(category))
            category.append(QChar(0x200B));
        seen.insert(category);
    }

    // A bar set has one colour, so each colour gets a set of its own that
    // holds only its bars; stacked, every category shows its one bar. A set
    // ends at its last bar, which keeps the values linear in the features.
    auto *series = new QHorizontalStackedBarSeries;
    QList<QBarSet *> sets;
    QHash<QRgb, QBarSet *> setOfColor;
    const std::function<QColor()> colorOfNext = tupleEncoder();
    qint64 maxCount = 0;
    for (int i = 0; i < data.size(); ++i) {
        const qint64 count = data[i].value(countKey()).toLongLong();
        maxCount = std::max(maxCount, count);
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
    connect(series, &QAbstractBarSeries::hovered, this, [this](bool entered, int index) {
        if (entered)
            QToolTip::showText(QCursor::pos(), barToolTip(index), this);
        else
            QToolTip::hideText();
    });

    setFixedHeight(heightFor(int(categories.size())));
    QChart *chart = bareChart(QMargins(0, topMargin, 0, 0));
    chart->addSeries(series);

    // An axis of category bands rather than QBarCategoryAxis, which cannot
    // be reversed: horizontal bars put the first category at the bottom, and
    // the report reads from the top.
    QCategoryAxis *categoryAxis = ordinalAxis(int(categories.size()), bandRoom);
    categoryAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    for (int i = 0; i < categories.size(); ++i)
        categoryAxis->append(chartLabel(categories[i]), i + 0.5);
    categoryAxis->setLineVisible(true);
    categoryAxis->setLinePen(QPen(axisColor, 1));
    categoryAxis->setGridLineVisible(false);
    categoryAxis->setReverse(true);
    chart->addAxis(categoryAxis, Qt::AlignLeft);
    series->attachAxis(categoryAxis);
    fitOrdinalRange(categoryAxis, int(categories.size()), bandRoom);

    QValueAxis *counts = countAxis(maxCount);
    counts->setLineVisible(false);
    counts->setGridLineVisible(true);
    counts->setGridLinePen(QPen(axisColor, 1));
    chart->addAxis(counts, Qt::AlignBottom);
    series->attachAxis(counts);

    return chartView(chart);
}
