/*
 * Shows which signature set the server uses and turns button clicks into signals; it changes no
 * settings itself. Showing or hiding the dialog, or giving it another container, goes through
 * observe(), which replaces the observer and then has refresh() rewrite the labels. The buttons
 * follow two flags, busy and built-in chosen, combined in updateButtons(). A new notice or a
 * loaded set ends in fitText(), which makes the window taller when the wrapped lines need it.
 */
#include "settings/identification_settings_dialog.h"

#include "settings/signature_set_provider.h"
#include "settings/signature_texts.h"
#include "state/provider_container.h"
#include "text.h"
#include "workspace/pending_choice.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

namespace {

// The default for m_picker. Several files can be chosen at once, since a set has a binary and a
// container part. The name filter only narrows the listing, and "All files" lifts it, so the names
// still have to be sorted after picking.
PendingChoice *pickSignatureFiles(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, IdentificationSettingsDialog::tr("Use signature files"),
                                   QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    dialog->setNameFilters(
        {IdentificationSettingsDialog::tr(
             "PRONOM signature files (DROID_SignatureFile_V*.xml container-signature-*.xml)"),
         IdentificationSettingsDialog::tr("All files (*)")});
    return openPicker(dialog, QFileDialog::ExistingFiles);
}

QLabel *wrapped(const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The labels and the two member buttons are created without a parent; adding them to the layouts
// of this dialog hands them over to it. A widget added to this list but not to a layout would have
// no owner.
IdentificationSettingsDialog::IdentificationSettingsDialog(QWidget *parent)
    : QDialog(parent), m_picker(pickSignatureFiles), m_binary(wrapped()), m_containerPart(wrapped()),
      m_counts(wrapped()), m_warnings(wrapped()), m_notice(wrapped()),
      m_useFiles(new QPushButton(tr("Use signature files..."))), m_builtIn(new QPushButton(tr("Back to built-in")))
{
    setWindowTitle(tr("Identification settings"));
    resize(560, 300);
    auto *column = new QVBoxLayout(this);

    auto *title = new QLabel(tr("PRONOM signature files"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addWidget(wrapped(
        tr("Orvane recognises file formats with the signature files of PRONOM, the format registry of "
           "The National Archives (UK). PRONOM publishes newer ones a few times a year: binary signatures "
           "(DROID_SignatureFile_V….xml) and container signatures (container-signature-….xml). "
           "Download them, then choose one or both here.")));
    column->addSpacing(8);

    auto *inUse = new QLabel(tr("In use"));
    inUse->setStyleSheet(QStringLiteral("font-weight: 600;"));
    column->addWidget(inUse);
    m_binary->setObjectName(QStringLiteral("binaryInUse"));
    m_containerPart->setObjectName(QStringLiteral("containerInUse"));
    m_counts->setObjectName(QStringLiteral("signatureCounts"));
    m_counts->setStyleSheet(QStringLiteral("color: #5f6368;"));
    m_warnings->setObjectName(QStringLiteral("signatureWarnings"));
    m_notice->setObjectName(QStringLiteral("signatureNotice"));
    for (QLabel *label : {m_binary, m_containerPart, m_counts, m_warnings})
        column->addWidget(label);
    column->addSpacing(8);
    column->addWidget(m_notice);
    m_warnings->hide();
    m_notice->hide();

    auto *buttons = new QHBoxLayout;
    m_useFiles->setObjectName(QStringLiteral("useSignatureFiles"));
    m_builtIn->setObjectName(QStringLiteral("backToBuiltIn"));
    buttons->addWidget(m_useFiles);
    buttons->addWidget(m_builtIn);
    buttons->addStretch();
    auto *close = new QPushButton(tr("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    column->addStretch();
    column->addLayout(buttons);

    // m_picker is read at the click, so a picker set after construction is used as well. An empty
    // list emits nothing, which leaves the settings and the notice as they were.
    connect(m_useFiles, &QPushButton::clicked, this, [this] {
        m_picker(this)->onResolved(this, [this](const QStringList &paths) {
            if (!paths.isEmpty())
                emit filesChosen(paths);
        });
    });
    connect(m_builtIn, &QPushButton::clicked, this, &IdentificationSettingsDialog::builtInRequested);
    // Both need every widget to exist, so they come last. There is no observer yet, so refresh()
    // writes "Asking the server..." without touching the null m_container.
    updateButtons();
    refresh();
}

// Keeps a plain pointer and does not own the container. The observer is rebuilt even if the dialog
// was already visible, because the old one watches the former container.
void IdentificationSettingsDialog::showContainer(ProviderContainer &container)
{
    m_container = &container;
    observe(isVisible());
}

void IdentificationSettingsDialog::setPicker(Picker picker)
{
    m_picker = std::move(picker);
}

void IdentificationSettingsDialog::setBusy(bool busy)
{
    m_busy = busy;
    updateButtons();
}

void IdentificationSettingsDialog::setBuiltInChosen(bool builtIn)
{
    m_builtInChosen = builtIn;
    updateButtons();
}

void IdentificationSettingsDialog::showNotice(const QString &text, bool problem)
{
    m_notice->setText(text);
    // The empty style sheet matters: it takes the red of an earlier problem off the same label.
    m_notice->setStyleSheet(problem ? QStringLiteral("color: #b3261e;") : QString());
    m_notice->setVisible(!text.isEmpty());
    fitText();
}

void IdentificationSettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    observe(true);
    fitText();
}

void IdentificationSettingsDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    observe(false);
}

// At most one observer exists. The member is set to null before the old object is deleted, so
// nothing that runs during the deletion finds a dangling pointer. Without a container, showing the
// dialog creates no observer.
void IdentificationSettingsDialog::observe(bool shown)
{
    delete std::exchange(m_observer, nullptr);
    if (shown && m_container) {
        m_observer = new QObject(this);
        m_container->watch(signatureSetProvider, m_observer, [this] { refresh(); });
    }
    // Also runs on hiding, when m_observer is null: the labels return to "Asking the server..."
    // and an old set is not left standing for the next opening.
    refresh();
}

void IdentificationSettingsDialog::refresh()
{
    // An observer is made only when m_container is set, so testing m_observer also guards the
    // dereference.
    const SignatureSetInUse *inUse = m_observer ? m_container->find(signatureSetProvider) : nullptr;
    // Covers three cases: no element, an element still waiting, and one that failed. The error is
    // looked at only when there is no data.
    if (!inUse || !inUse->value().hasData()) {
        m_binary->setText(inUse && inUse->value().hasError()
                              ? tr("The server did not say which signature files it uses: %1").arg(inUse->value().error())
                              : tr("Asking the server..."));
        for (QLabel *label : {m_containerPart, m_counts, m_warnings})
            label->clear();
        m_warnings->hide();
        return;
    }
    const v1::SignatureSet &set = inUse->value().data();
    m_binary->setText(binarySignaturesText(set));
    m_containerPart->setText(containerSignaturesText(set));
    m_counts->setText(signatureCountsText(set));
    QStringList warnings;
    for (const std::string &warning : set.warnings())
        warnings.append(readableText(warning));
    m_warnings->setText(tr("Loaded with warnings:\n%1").arg(warnings.join(QLatin1Char('\n'))));
    m_warnings->setVisible(!warnings.isEmpty());
    fitText();
}

void IdentificationSettingsDialog::fitText()
{
    // A window does not follow the height its wrapped lines need at its
    // width; without this a long refusal would be cut off.
    layout()->activate();
    // heightForWidth() gives -1 when the height does not depend on the width, and then nothing is
    // resized. The window only grows: at a height of 300, a need of 340 resizes it to 340, while a
    // need of 250 leaves it at 300.
    const int needed = heightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void IdentificationSettingsDialog::updateButtons()
{
    m_useFiles->setEnabled(!m_busy);
    // Before anything is chosen, m_busy is false and m_builtInChosen is true, so files can be
    // picked but there is nothing to go back from.
    m_builtIn->setEnabled(!m_busy && !m_builtInChosen);
}
