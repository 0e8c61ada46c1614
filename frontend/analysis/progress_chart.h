// A report as one segmented bar of at most fifteen parts, the long tail
// gathered in a grey "other", with a legend; "Placeholder" for a report
// without features.
#ifndef ORVANE_FRONTEND_ANALYSIS_PROGRESS_CHART_H
#define ORVANE_FRONTEND_ANALYSIS_PROGRESS_CHART_H

#include "analysis/report_view.h"

class ProgressChart final : public ReportView
{
    Q_OBJECT

public:
    ProgressChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent = nullptr);

protected:
    QWidget *makeContent(const FeatureReport &report) override;
};

#endif
