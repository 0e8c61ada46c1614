// The bar above the data entry table: "Filter" opens the record filter dialog,
// "Choose fields" the schema dialog, both window-modal.
#ifndef ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_COMMAND_BAR_H
#define ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_COMMAND_BAR_H

#include "workspace/command_bar.h"

class ProviderContainer;

class DataEntryCommandBar : public CommandBar
{
    Q_OBJECT

public:
    explicit DataEntryCommandBar(ProviderContainer &container, QWidget *parent = nullptr);
};

#endif
