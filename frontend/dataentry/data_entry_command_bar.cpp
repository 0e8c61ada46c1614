#include "dataentry/data_entry_command_bar.h"

#include "dataentry/filter_selection.h"
#include "dataentry/schema_details.h"
#include "icons.h"

#include <QAction>

namespace {

// The bar waits for nothing: the dialog deletes itself when closed, and
// what it closes with does not matter here.
void openModal(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace

DataEntryCommandBar::DataEntryCommandBar(ProviderContainer &container, QWidget *parent) : CommandBar(parent)
{
    ProviderContainer *target = &container;
    QAction *filter = addItem(Glyph::filter, tr("Filter"), tr("Choose a subset of records"));
    connect(filter, &QAction::triggered, this, [this, target] { openModal(new FilterSelection(*target, this)); });
    QAction *fields = addItem(Glyph::chooseFields, tr("Choose fields"), tr("Define metadata columns"));
    connect(fields, &QAction::triggered, this, [this, target] { openModal(new SchemaDetails(*target, this)); });
}
