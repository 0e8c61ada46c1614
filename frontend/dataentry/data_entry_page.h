// The data entry page: the metadata table. Its content comes with the table
// and its providers; until then it says so.
#ifndef ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_PAGE_H
#define ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_PAGE_H

#include <QWidget>

class ProviderContainer;

class DataEntryPage : public QWidget
{
    Q_OBJECT

public:
    explicit DataEntryPage(ProviderContainer &container, QWidget *parent = nullptr);
};

#endif
