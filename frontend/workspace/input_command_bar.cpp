#include "workspace/input_command_bar.h"

#include "checksum/algorithms.h"
#include "icons.h"
#include "state/provider_container.h"
#include "text.h"
#include "workspace/checksum_choice_dialog.h"
#include "workspace/input_records.h"
#include "workspace/pending_choice.h"
#include "workspace/workspace_providers.h"

#include <QMenu>

InputCommandBar::InputCommandBar(ProviderContainer &container, QWidget *parent)
    : CommandBar(parent),
      m_container(container),
      m_addContentMenu(new QMenu(this)),
      m_actionsMenu(new QMenu(this))
{
    setPickers([this](const QString &title) { return chooseFiles(window(), title); },
               [this](const QString &title) { return chooseDirectory(window(), title); });

    ProviderContainer *target = &container;
    QAction *directory = m_addContentMenu->addAction(glyphIcon(Glyph::openFolder), tr("Add local directory"));
    connect(directory, &QAction::triggered, this, [this, target] {
        target->read(inputRecordsProvider)->putFilePath(m_chooseDirectory(tr("Add directory")));
    });
    QAction *files = m_addContentMenu->addAction(glyphIcon(Glyph::openFolder), tr("Add local file(s)"));
    connect(files, &QAction::triggered, this, [this, target] {
        target->read(inputRecordsProvider)->putFilePaths(m_chooseFiles(tr("Add file(s)")));
    });
    buildActionsMenu();

    addMenuItem(Glyph::add, tr("Add content"), m_addContentMenu);
    QAction *remove = addItem(Glyph::remove, tr("Remove"), tr("Remove selected records from workspace"));
    connect(remove, &QAction::triggered, target,
            [target] { target->read(inputRecordsProvider)->unlinkRecords(); });
    addMenuItem(Glyph::actions, tr("Actions"), m_actionsMenu);
}

void InputCommandBar::setPickers(Picker files, Picker directory)
{
    m_chooseFiles = std::move(files);
    m_chooseDirectory = std::move(directory);
}

void InputCommandBar::buildActionsMenu()
{
    ProviderContainer *target = &m_container;
    auto addJob = [target](QMenu *menu, const QIcon &icon, const QString &text, const QString &keyword) {
        QAction *action = menu->addAction(icon, text);
        QObject::connect(action, &QAction::triggered, target, [target, keyword] {
            target->read(inputRecordsProvider)->putAction(keyword);
        });
    };
    addJob(m_actionsMenu, glyphIcon(Glyph::identify), tr("Identify file formats (PRONOM)"), QStringLiteral("sondrel"));
    addJob(m_actionsMenu, glyphIcon(Glyph::identify), tr("Identify file formats (PRONOM), inside archives too"),
           QStringLiteral("sondrel-z"));
    m_actionsMenu->addSeparator();
    QMenu *uuids = m_actionsMenu->addMenu(glyphIcon(Glyph::uuid), tr("Assign UUIDs"));
    addJob(uuids, {}, tr("UUIDv4"), QStringLiteral("uuid4"));
    addJob(uuids, {}, tr("UUIDv6"), QStringLiteral("uuid6"));
    addJob(uuids, {}, tr("UUIDv7"), QStringLiteral("uuid7"));
    m_actionsMenu->addSeparator();
    QMenu *checksums = m_actionsMenu->addMenu(glyphIcon(Glyph::checksum), tr("Calculate checksums"));
    for (const orvane::checksum::Algorithm &algorithm : orvane::checksum::kAlgorithms) {
        addJob(checksums, {}, toQString(algorithm.label), toQString(algorithm.keyword));
    }
    checksums->addSeparator();
    // The pair most bags are asked for: MD5 for older systems, SHA-256 for
    // current ones, from one read of each file.
    addJob(checksums, {}, tr("Checksums for a bag (MD5 + SHA-256)"), QStringLiteral("md5,sha256"));
    QAction *several = checksums->addAction(tr("Several checksums..."));
    connect(several, &QAction::triggered, this, [this, target] {
        auto *dialog = new ChecksumChoiceDialog(window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, target, [target, dialog] {
            target->read(inputRecordsProvider)->putAction(dialog->keywords());
        });
        dialog->open();
    });
}
