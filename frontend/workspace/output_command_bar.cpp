#include "workspace/output_command_bar.h"

#include "icons.h"
#include "state/provider_container.h"
#include "workspace/output_records.h"
#include "workspace/pending_choice.h"
#include "workspace/record_operations.h"
#include "workspace/workspace_providers.h"

#include <QMenu>
#include <QPointer>

OutputCommandBar::OutputCommandBar(ProviderContainer &container, QWidget *parent)
    : CommandBar(parent), m_packageMenu(new QMenu(this))
{
    setDirectoryPicker([this](const QString &title) { return chooseDirectory(window(), title); });
    ProviderContainer *target = &container;

    QAction *setDirectory = addItem(Glyph::add, tr("Set output directory"), tr("Set output directory"));
    connect(setDirectory, &QAction::triggered, this, [this, target] {
        target->read(outputRecordsProvider)->putOutputDir(m_chooseDirectory(tr("Set output directory")));
    });

    QAction *bagit = m_packageMenu->addAction(glyphIcon(Glyph::bagit), tr("Bagit"));
    connect(bagit, &QAction::triggered, target,
            [target] { target->read(outputRecordsProvider)->putAction(QStringLiteral("bagit")); });
    QAction *validate = m_packageMenu->addAction(glyphIcon(Glyph::bagit), tr("Validate a bag..."));
    connect(validate, &QAction::triggered, this, [this, target] {
        RecordOperations::validateBag(*target, m_chooseDirectory(tr("Validate a bag")));
    });
    addMenuItem(Glyph::package, tr("Package"), m_packageMenu);

    QAction *commit = addItem(Glyph::commit, tr("Commit"));
    connect(commit, &QAction::triggered, this, [this, target] {
        QPointer<OutputCommandBar> bar(this);
        target->read(outputRecordsProvider)
            ->putAction(QStringLiteral("commit"), [bar](std::optional<JobResult> result) {
                if (bar && result)
                    emit bar->committed(*result);
            });
    });
}

void OutputCommandBar::setDirectoryPicker(Picker directory)
{
    m_chooseDirectory = std::move(directory);
}
