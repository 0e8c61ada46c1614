#include "analysis/analysis_page.h"

#include <QLabel>
#include <QVBoxLayout>

AnalysisPage::AnalysisPage(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(tr("Analysis"));
    note->setAlignment(Qt::AlignCenter);
    note->setEnabled(false);
    layout->addWidget(note);
}
