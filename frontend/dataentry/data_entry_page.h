// The data entry page: the command bar above the table in which the user types
// metadata for many records at once, and the running work below it, where
// imports and exports show. Leaving the page discards its rows; the columns
// and the filter stay for the next visit.
#ifndef ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_PAGE_H
#define ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_PAGE_H

#include <QWidget>

class ActiveFilterBar;
class DataEntryCommandBar;
class DataEntryTable;
class ProviderContainer;
class RunningWorkStrip;

class DataEntryPage : public QWidget
{
    Q_OBJECT

public:
    explicit DataEntryPage(ProviderContainer &container, QWidget *parent = nullptr);

    DataEntryCommandBar *commandBar() const { return m_bar; }
    DataEntryTable *table() const { return m_table; }
    ActiveFilterBar *filterBar() const { return m_filter; }
    RunningWorkStrip *runningWork() const { return m_runningWork; }

private:
    DataEntryCommandBar *m_bar;
    ActiveFilterBar *m_filter;
    DataEntryTable *m_table;
    RunningWorkStrip *m_runningWork;
};

#endif
