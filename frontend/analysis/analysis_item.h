// One section of the analysis page: a report's title, its chart and the
// list of its values, below a thin rule.
#ifndef ORVANE_FRONTEND_ANALYSIS_ANALYSIS_ITEM_H
#define ORVANE_FRONTEND_ANALYSIS_ANALYSIS_ITEM_H

#include "orvane/v1/orvane.pb.h"

#include <QWidget>

class FeatureList;
class ProviderContainer;
class ReportView;

// The heading of a report's section; "Unknown" for a type it does not know.
QString sectionTitle(orvane::v1::ReportType report);

class AnalysisItem : public QWidget
{
    Q_OBJECT

public:
    AnalysisItem(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent = nullptr);

    orvane::v1::ReportType reportType() const { return m_report; }
    QString title() const;
    ReportView *chart() const { return m_chart; }
    FeatureList *featureList() const { return m_featureList; }

private:
    orvane::v1::ReportType m_report;
    QString m_title;
    ReportView *m_chart;
    FeatureList *m_featureList;
};

#endif
