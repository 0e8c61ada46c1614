// The bar above the data entry table: "Filter" opens the record filter dialog,
// "Choose fields" the schema dialog, "Add field" adds a field to the listed
// records, "Templates" saves the columns under a name and takes a saved
// template's columns, "Import metadata..." reads a CSV onto the records and
// "Export records..." writes them to a file; every dialog window-modal.
#ifndef ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_COMMAND_BAR_H
#define ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_COMMAND_BAR_H

#include "workspace/command_bar.h"

class ProviderContainer;
class QMenu;

class DataEntryCommandBar : public CommandBar
{
    Q_OBJECT

public:
    explicit DataEntryCommandBar(ProviderContainer &container, QWidget *parent = nullptr);

    QMenu *templatesMenu() const { return m_templates; }
    void openAddField();
    void saveTemplate();

private:
    void fillTemplatesMenu();

    ProviderContainer &m_container;
    QMenu *m_templates;
};

#endif
