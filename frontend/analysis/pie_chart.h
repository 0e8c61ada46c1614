// A report as the sectors of one disc, each feature's share of the total, in
// the report's order (the 14 largest and "other"), named in a legend beside
// the disc.
#ifndef ORVANE_FRONTEND_ANALYSIS_PIE_CHART_H
#define ORVANE_FRONTEND_ANALYSIS_PIE_CHART_H

#include "analysis/report_view.h"

class PieChart final : public ReportView
{
    Q_OBJECT

public:
    PieChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent = nullptr);

protected:
    QWidget *makeContent(const FeatureReport &report) override;
};

#endif
