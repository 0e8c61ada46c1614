// The part every chart and list of a section shares: it observes its report
// and shows "loading" until the report is at hand, and also when its fetch
// failed, since nothing retries before the page is shown again.
#ifndef ORVANE_FRONTEND_ANALYSIS_REPORT_VIEW_H
#define ORVANE_FRONTEND_ANALYSIS_REPORT_VIEW_H

#include "analysis/features_provider.h"

#include <QWidget>

class ProviderContainer;
class QLabel;
class QVBoxLayout;

// A text shown in place of content, inset 8.
QLabel *insetText(const QString &text);

class ReportView : public QWidget
{
    Q_OBJECT

public:
    orvane::v1::ReportType reportType() const { return m_report; }
    // The content made of the report, or null while "loading" shows.
    QWidget *content() const { return m_content; }

protected:
    ReportView(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent);

    ProviderContainer &container() const { return m_container; }

    // Starts observing the report; the most derived constructor calls it
    // last, since an answer already at hand makes content at once.
    void watchReport();

    // The view of a report that has arrived; owned by this view from then on.
    virtual QWidget *makeContent(const FeatureReport &report) = 0;

private:
    void refresh();

    ProviderContainer &m_container;
    orvane::v1::ReportType m_report;
    QVBoxLayout *m_layout;
    QWidget *m_shown = nullptr;
    QWidget *m_content = nullptr;
};

#endif
