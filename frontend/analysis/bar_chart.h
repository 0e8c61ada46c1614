// A report as horizontal bars, one per feature, the categories running down
// the side in the report's order; each bar coloured by its position.
#ifndef ORVANE_FRONTEND_ANALYSIS_BAR_CHART_H
#define ORVANE_FRONTEND_ANALYSIS_BAR_CHART_H

#include "analysis/report_view.h"

class BarChart final : public ReportView
{
    Q_OBJECT

public:
    BarChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent = nullptr);

protected:
    QWidget *makeContent(const FeatureReport &report) override;
};

#endif
