// The values of one report with check boxes, and the button that hands the
// ticked values to the workspace as its query and shows the workspace.
#ifndef ORVANE_FRONTEND_ANALYSIS_FEATURE_LIST_H
#define ORVANE_FRONTEND_ANALYSIS_FEATURE_LIST_H

#include "analysis/report_view.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <optional>

// The query key of a report's values; empty for a report type it does not know.
QString queryKey(orvane::v1::ReportType report);

class FeatureList final : public ReportView
{
    Q_OBJECT

public:
    FeatureList(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent = nullptr);

    bool isSelected(const QString &value) const { return m_selection.contains(value); }
    // Ticking appends the value, unticking removes its first occurrence.
    void selectionChanged(bool ticked, const QString &value);
    // The key, "=" and the ticked values in the order they were ticked,
    // joined by ","; none when nothing is ticked.
    std::optional<QString> asQuery() const;

    // Null until the report has arrived.
    QListWidget *list() const { return m_list; }
    QPushButton *queryButton() const { return m_queryButton; }

protected:
    QWidget *makeContent(const FeatureReport &report) override;

private:
    void redrawTicks();
    void querySelection();

    // Outlives the content, which is made anew with each answer.
    QStringList m_selection;
    // Go with the content.
    QPointer<QListWidget> m_list;
    QPointer<QPushButton> m_queryButton;
};

#endif
