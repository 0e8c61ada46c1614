#include "dataentry/data_entry_page.h"

#include <QLabel>
#include <QVBoxLayout>

DataEntryPage::DataEntryPage(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(tr("Data entry"));
    note->setAlignment(Qt::AlignCenter);
    note->setEnabled(false);
    layout->addWidget(note);
}
