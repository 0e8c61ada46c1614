/*
 * Stacks the command bar, the filter bar, the table and the running work from top to bottom; the
 * layout makes the page their parent and so their owner.
 */
#include "dataentry/data_entry_page.h"

#include "dataentry/active_filter_bar.h"
#include "dataentry/data_entry_command_bar.h"
#include "dataentry/data_entry_table.h"
#include "workspace/running_work_strip.h"

#include <QVBoxLayout>

DataEntryPage::DataEntryPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent),
      m_bar(new DataEntryCommandBar(container)),
      m_filter(new ActiveFilterBar(container)),
      m_table(new DataEntryTable(container)),
      m_runningWork(new RunningWorkStrip(container))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_bar);
    column->addWidget(m_filter);
    auto *inset = new QVBoxLayout;
    inset->setContentsMargins(8, 8, 8, 8);
    inset->addWidget(m_table);
    // The stretch of 1 gives the table the height left over by the other widgets, and the inner
    // layout insets the table alone.
    column->addLayout(inset, 1);
    column->addWidget(m_runningWork);
}
