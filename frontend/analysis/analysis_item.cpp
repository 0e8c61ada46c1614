/*
 * Lays out one report as a section: a rule, a heading, then the chart beside the list of values.
 * The report type picks the title and the kind of chart, and the chart and the list are each given
 * the same container and type. Widgets are created without a parent and pass to the section
 * through its layouts, so they are destroyed with it.
 */
#include "analysis/analysis_item.h"

#include "analysis/bar_chart.h"
#include "analysis/feature_list.h"
#include "analysis/line_chart.h"
#include "analysis/pie_chart.h"
#include "analysis/progress_chart.h"
#include "theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

namespace {

// The heading and the row below it both use this left margin, which keeps them aligned.
constexpr int indent = 40;
constexpr int chartToList = 50;

// Types without a case of their own, such as extensions, file format and MIME type, get a
// ProgressChart, and so does a type this switch does not know. It therefore never returns null.
ReportView *makeChart(ProviderContainer &container, v1::ReportType report)
{
    switch (report) {
    case v1::REPORT_TYPE_SIZES:
    case v1::REPORT_TYPE_DUPLICATES:
        return new BarChart(container, report);
    case v1::REPORT_TYPE_MODIFIED:
        return new LineChart(container, report);
    case v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION:
        return new PieChart(container, report);
    default:
        return new ProgressChart(container, report);
    }
}

QFrame *topRule()
{
    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 40);"));
    return rule;
}

} // namespace

// A free function has no tr() of its own, so it borrows AnalysisItem's, which also sets the
// translation context.
QString sectionTitle(v1::ReportType report)
{
    switch (report) {
    case v1::REPORT_TYPE_SIZES:
        return AnalysisItem::tr("File sizes");
    case v1::REPORT_TYPE_MODIFIED:
        return AnalysisItem::tr("Last modified date");
    case v1::REPORT_TYPE_DUPLICATES:
        return AnalysisItem::tr("Duplicate files");
    case v1::REPORT_TYPE_EXTENSIONS:
        return AnalysisItem::tr("File extensions");
    case v1::REPORT_TYPE_FILE_FORMAT:
        return AnalysisItem::tr("File format (PRONOM)");
    case v1::REPORT_TYPE_MIME_TYPE:
        return AnalysisItem::tr("MIME type (PRONOM)");
    case v1::REPORT_TYPE_FORMAT_CLASS:
        return AnalysisItem::tr("Format class (PRONOM)");
    case v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION:
        return AnalysisItem::tr("Multiple identification (PRONOM)");
    default:
        return AnalysisItem::tr("Unknown");
    }
}

AnalysisItem::AnalysisItem(ProviderContainer &container, v1::ReportType report, QWidget *parent)
    : QWidget(parent),
      m_report(report),
      m_title(sectionTitle(report)),
      m_chart(makeChart(container, report)),
      m_featureList(new FeatureList(container, report))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(10);
    column->addWidget(topRule());

    auto *heading = new QLabel(m_title);
    heading->setFont(subtitleFont());
    heading->setContentsMargins(indent, 0, 0, 0);
    column->addWidget(heading);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(indent, 0, 0, 0);
    row->setSpacing(0);
    // Aligned to the top so that the shorter of chart and list is not centred against the taller.
    row->addWidget(m_chart, 0, Qt::AlignTop);
    row->addSpacing(chartToList);
    row->addWidget(m_featureList, 0, Qt::AlignTop);
    // Takes up the spare width, so the chart and list stay at the left.
    row->addStretch();
    // Until the row joins the column its widgets have no parent; this makes them children of the
    // section.
    column->addLayout(row);
}

QString AnalysisItem::title() const
{
    return m_title;
}
