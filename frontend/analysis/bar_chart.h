// A report as horizontal bars, one per feature, the categories running down
// the side in the report's order; each bar coloured by its position and
// naming its whole value and count when the pointer rests on it. Duplicates
// show their 14 largest groups and "other", named by short digests.
#ifndef ORVANE_FRONTEND_ANALYSIS_BAR_CHART_H
#define ORVANE_FRONTEND_ANALYSIS_BAR_CHART_H

#include "analysis/report_view.h"

class BarChart final : public ReportView
{
    Q_OBJECT

public:
    BarChart(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent = nullptr);

    // What the bar at `index` says when the pointer rests on it.
    QString barToolTip(int index) const { return m_toolTips.value(index); }

protected:
    QWidget *makeContent(const FeatureReport &report) override;

private:
    QStringList m_toolTips;
};

#endif
