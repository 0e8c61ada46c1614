/*
 * Fixes its size before it starts observing, then answers each report with a segmented bar, or
 * with a text when it has no features.
 */
#include "analysis/progress_chart.h"

#include "analysis/segmented_bar.h"

#include <QLabel>

ProgressChart::ProgressChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent)
    : ReportView(container, report, parent)
{
    setFixedSize(500, 300);
    watchReport();
}

QWidget *ProgressChart::makeContent(const FeatureReport &report)
{
    if (report.features_size() == 0)
        return insetText(tr("Placeholder"));
    return new SegmentedBar(asSegments(limit(report)));
}
