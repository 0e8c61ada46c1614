#include "workspace/output_command_bar.h"

#include "icons.h"
#include "workspace/bag_metadata_form.h"
#include "state/provider_container.h"
#include "workspace/output_records.h"
#include "workspace/pending_choice.h"
#include "workspace/record_operations.h"
#include "workspace/workspace_providers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>

OutputCommandBar::OutputCommandBar(ProviderContainer &container, QWidget *parent)
    : CommandBar(parent), m_container(container), m_packageMenu(new QMenu(this)), m_location(new QLabel)
{
    setDirectoryPicker([this](const QString &title) {
        return chooseOutputDirectory(window(), title, m_container.read(outputLocationProvider)->value());
    });
    ProviderContainer *target = &container;

    QAction *setDirectory = addItem(Glyph::outputFolder, tr("Set output directory"), tr("Set output directory"));
    connect(setDirectory, &QAction::triggered, this, [this, target] {
        target->read(outputRecordsProvider)->putOutputDir(m_chooseDirectory(tr("Set output directory")));
    });

    QAction *metadata = m_packageMenu->addAction(tr("Bag metadata..."));
    connect(metadata, &QAction::triggered, this, [this, target] {
        auto *form = new BagMetadataForm(*target, window());
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->open();
    });
    QAction *bagit = m_packageMenu->addAction(glyphIcon(Glyph::bagit), tr("Bagit"));
    connect(bagit, &QAction::triggered, this, [this, target] {
        // Under a profile, the fields it requires are asked for first: the
        // form opens with the missing ones marked instead of a failed job.
        auto *form = new BagMetadataForm(*target, window());
        form->setAttribute(Qt::WA_DeleteOnClose);
        connect(form, &BagMetadataForm::loaded, target, [target, form] {
            if (!form->missing().isEmpty())
                return form->open();
            form->deleteLater();
            target->read(outputRecordsProvider)->putAction(QStringLiteral("bagit"));
        });
    });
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

    // The location stays after a commit: the user must see where the next
    // one goes before pressing Commit again.
    m_location->setObjectName(QStringLiteral("outputLocation"));
    m_location->setForegroundRole(QPalette::PlaceholderText);
    m_location->setMinimumWidth(0);
    m_location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    static_cast<QHBoxLayout *>(layout())->addWidget(m_location, 1);
    m_location->installEventFilter(this);
    container.watch(outputLocationProvider, this, [this] { showLocation(); });
    showLocation();
}

void OutputCommandBar::showLocation()
{
    const QString location = m_container.read(outputLocationProvider)->value();
    const QString text = tr("Commits to %1");
    m_location->setVisible(!location.isEmpty());
    m_location->setToolTip(text.arg(location));
    const QFontMetrics metrics = m_location->fontMetrics();
    const int room = m_location->width() - metrics.horizontalAdvance(text.arg(QString()));
    m_location->setText(text.arg(metrics.elidedText(location, Qt::ElideMiddle, qMax(room, metrics.averageCharWidth() * 8))));
}

bool OutputCommandBar::eventFilter(QObject *watched, QEvent *event)
{
    // The elision follows the room the layout gives the label.
    if (watched == m_location && event->type() == QEvent::Resize)
        showLocation();
    return CommandBar::eventFilter(watched, event);
}

void OutputCommandBar::setDirectoryPicker(Picker directory)
{
    m_chooseDirectory = std::move(directory);
}
