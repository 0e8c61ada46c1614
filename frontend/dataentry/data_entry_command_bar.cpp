#include "dataentry/data_entry_command_bar.h"

#include "dataentry/add_field.h"
#include "dataentry/add_field_dialog.h"
#include "dataentry/export_records_dialog.h"
#include "dataentry/fieldpaths.h"
#include "dataentry/filter_selection.h"
#include "dataentry/import_metadata_dialog.h"
#include "dataentry/metadata_templates.h"
#include "dataentry/schema_details.h"
#include "icons.h"
#include "state/provider_container.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

namespace {

// The bar waits for nothing: the dialog deletes itself when closed, and
// what it closes with does not matter here.
void openModal(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace

DataEntryCommandBar::DataEntryCommandBar(ProviderContainer &container, QWidget *parent)
    : CommandBar(parent), m_container(container), m_templates(new QMenu(this))
{
    ProviderContainer *target = &container;
    QAction *filter = addItem(Glyph::filter, tr("Filter"), tr("Choose a subset of records"));
    connect(filter, &QAction::triggered, this, [this, target] { openModal(new FilterSelection(*target, this)); });
    QAction *fields = addItem(Glyph::chooseFields, tr("Choose fields"), tr("Define metadata columns"));
    connect(fields, &QAction::triggered, this, [this, target] { openModal(new SchemaDetails(*target, this)); });
    QAction *add = addItem(Glyph::add, tr("Add field"), tr("Add a field to every listed record"));
    connect(add, &QAction::triggered, this, &DataEntryCommandBar::openAddField);
    connect(m_templates, &QMenu::aboutToShow, this, &DataEntryCommandBar::fillTemplatesMenu);
    fillTemplatesMenu();
    addMenuItem(Glyph::chooseFields, tr("Templates"), m_templates);
    QAction *import = addItem(Glyph::importData, tr("Import metadata..."),
                              tr("Read descriptive fields from a CSV onto the records"));
    connect(import, &QAction::triggered, this, [this, target] { openModal(new ImportMetadataDialog(*target, this)); });
    QAction *exportRecords = addItem(Glyph::exportData, tr("Export records..."),
                                     tr("Write the records and their fields to a CSV or JSON lines file"));
    connect(exportRecords, &QAction::triggered, this,
            [this, target] { openModal(new ExportRecordsDialog(*target, this)); });
}

void DataEntryCommandBar::openAddField()
{
    auto *dialog = new AddFieldDialog(this);
    ProviderContainer *target = &m_container;
    connect(dialog, &QDialog::accepted, target, [target, dialog] {
        Describing::addField(*target, dialog->nameSpace(), dialog->name());
    });
    openModal(dialog);
}

void DataEntryCommandBar::fillTemplatesMenu()
{
    m_templates->clear();
    QAction *save = m_templates->addAction(tr("Save columns as template..."));
    connect(save, &QAction::triggered, this, &DataEntryCommandBar::saveTemplate);
    const QStringList names = MetadataTemplates::names();
    if (!names.isEmpty())
        m_templates->addSection(tr("Use a template's columns"));
    ProviderContainer *target = &m_container;
    for (const QString &name : names) {
        QAction *use = m_templates->addAction(name);
        connect(use, &QAction::triggered, this, [this, target, name] {
            const std::optional<QList<NodePath>> fields = MetadataTemplates::load(name);
            if (!fields) {
                auto *box = new QMessageBox(QMessageBox::Warning, tr("Templates"),
                                            tr("The template \u201C%1\u201D cannot be read.").arg(name),
                                            QMessageBox::Close, this);
                openModal(box);
                return;
            }
            target->read(fieldpathsProvider)->confirmSelection(*fields);
        });
    }
}

void DataEntryCommandBar::saveTemplate()
{
    auto *dialog = new QInputDialog(this);
    dialog->setWindowTitle(tr("Save columns as template"));
    dialog->setLabelText(tr("Template name:"));
    ProviderContainer *target = &m_container;
    connect(dialog, &QInputDialog::textValueSelected, this, [this, target](const QString &name) {
        QString error;
        if (!MetadataTemplates::save(name, target->read(fieldpathsProvider)->asSelection(), &error)) {
            openModal(new QMessageBox(QMessageBox::Warning, tr("Templates"), error, QMessageBox::Close, this));
        }
    });
    openModal(dialog);
}
