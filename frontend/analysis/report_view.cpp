/*
 * Keeps one child in a layout without margins, replaced on every refresh by the subclass's content
 * or a loading text.
 */
#include "analysis/report_view.h"

#include "state/provider_container.h"

#include <QLabel>
#include <QVBoxLayout>

QLabel *insetText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setContentsMargins(8, 8, 8, 8);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

ReportView::ReportView(ProviderContainer &container, orvane::v1::ReportType report, QWidget *parent)
    : QWidget(parent), m_container(container), m_report(report), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void ReportView::watchReport()
{
    m_container.watch(featuresProvider(m_report), this, [this] { refresh(); });
    refresh();
}

void ReportView::refresh()
{
    const AsyncValue<FeatureReport> &value = m_container.find(featuresProvider(m_report))->value();
    // Deleting the old view also takes it out of the layout; on the first refresh it is null,
    // which is harmless. `m_content` pointed at the same widget or was null, so it is reassigned
    // at once.
    delete m_shown;
    m_content = value.hasData() ? makeContent(value.data()) : nullptr;
    m_shown = m_content ? m_content : insetText(tr("loading"));
    m_layout->addWidget(m_shown);
}
