/*
 * Shows one section per report listed by featuresAvailableProvider, between the command bar and
 * the strip of running work. Each change of that provider replaces the whole middle part:
 * rebuild() deletes the old content and puts in a message or a newly filled scroll area. The
 * content is a single widget that owns everything below it, so one delete clears it.
 */
#include "analysis/analysis_page.h"

#include "analysis/analysis_command_bar.h"
#include "analysis/analysis_item.h"
#include "analysis/features_provider.h"
#include "analysis/intro_item.h"
#include "analysis/report_view.h"
#include "state/provider_container.h"
#include "workspace/running_work_strip.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

AnalysisPage::AnalysisPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent),
      m_container(container),
      m_bar(new AnalysisCommandBar(container)),
      m_runningWork(new RunningWorkStrip(container)),
      m_layout(new QVBoxLayout)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_bar);
    // The only item with a stretch factor, so the content takes the spare height.
    column->addLayout(m_layout, 1);
    column->addWidget(m_runningWork);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_container.watch(featuresAvailableProvider, this, [this] { rebuild(); });
    // Fills the page from the provider's present value, without waiting for a change.
    rebuild();
}

void AnalysisPage::rebuild()
{
    const AsyncValue<v1::PreparedFeatureAvailableResponse> &value =
        m_container.find(featuresAvailableProvider)->value();
    // The old sections go first, and with them their reports' providers, so
    // that the new ones fetch afresh.
    delete m_content;
    // These pointed into the tree just deleted and must not outlive it.
    m_intro = nullptr;
    m_sections.clear();

    // Any value without data shows the loading text.
    if (!value.hasData()) {
        m_content = insetText(tr("loading"));
    } else if (value.data().report_size() == 0) {
        m_content = insetText(tr("Nothing to analyse yet - add content to the workspace"));
    } else {
        // Every section is made now, not as it scrolls into view, so that all
        // the reports are asked for at once.
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_intro = new IntroItem(QString::fromStdString(value.data().digest()));
        layout->addWidget(m_intro);
        for (int report : value.data().report()) {
            auto *section = new AnalysisItem(m_container, v1::ReportType(report));
            m_sections.append(section);
            layout->addWidget(section);
        }
        // Keeps the sections at the top when they are shorter than the view.
        layout->addStretch();
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The scroll area takes ownership of the column, and so of the intro and the sections.
        scroll->setWidget(column);
        m_content = scroll;
    }
    m_layout->addWidget(m_content);
}
