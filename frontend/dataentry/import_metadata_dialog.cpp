/*
 * Drives a two-stage import of a CSV file: a dry run that must end well, then the real import with
 * the same choices. runDryRun sends the request, keeps the task's number in m_task while it waits,
 * and passes the final status to showDryRun, which alone sets m_checked and enables Apply. Any
 * edit of path, namespace or encoding goes through forgetDryRun, which withdraws that permission.
 * setRunning locks the choices while the server works, so the request checked and the request
 * applied cannot drift apart.
 */
#include "dataentry/import_metadata_dialog.h"

#include "client/orvane_service_client.h"
#include "dataentry/metadata_transfer.h"
#include "state/provider_container.h"
#include "text.h"
#include "workspace/pending_choice.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

namespace {

// QProgressBar holds an int: a large file's bytes are shown in proportion.
constexpr int barSteps = 1000;

QString csvFilter()
{
    return ImportMetadataDialog::tr("CSV files (*.csv *.txt)");
}

} // namespace

ImportMetadataDialog::ImportMetadataDialog(ProviderContainer &container, QWidget *parent)
    : QDialog(parent),
      m_container(container),
      m_path(new QLineEdit),
      m_browse(new QPushButton(tr("Browse..."))),
      m_encoding(new QComboBox),
      m_namespace(new QLineEdit(QStringLiteral("dc"))),
      m_dryRun(new QPushButton(tr("Dry run"))),
      m_progress(new QProgressBar),
      m_status(new QLabel),
      m_result(new QPlainTextEdit),
      m_saveFindings(new QPushButton(tr("Save findings..."))),
      m_apply(new QPushButton(tr("Apply")))
{
    setWindowTitle(tr("Import metadata"));
    // The platform's dialogs are installed through the same setter a caller may use later; such a
    // call replaces both pickers.
    setPickers(
        [this](const QString &title) {
            auto *picker = new QFileDialog(this, title);
            picker->setNameFilters({csvFilter(), tr("All files (*)")});
            return openPicker(picker, QFileDialog::ExistingFile);
        },
        [this](const QString &title) {
            auto *picker = new QFileDialog(this, title);
            picker->setAcceptMode(QFileDialog::AcceptSave);
            picker->setNameFilters({csvFilter()});
            picker->setDefaultSuffix(QStringLiteral("csv"));
            return openPicker(picker, QFileDialog::AnyFile);
        });

    // The data of each choice is the server's name for it; empty lets the
    // server tell the encoding from the file.
    m_encoding->addItem(tr("Detect"), QString());
    for (const QString &name : {QStringLiteral("UTF-8"), QStringLiteral("UTF-16"), QStringLiteral("Windows-1252")})
        m_encoding->addItem(name, name);
    m_namespace->setToolTip(tr("A column named \u201Ctitle\u201D becomes the field \u201Ctitle\u201D of this "
                               "namespace; \u201Cdc.title\u201D names its own."));
    m_progress->setRange(0, barSteps);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result->setReadOnly(true);
    m_result->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_result->setMinimumSize(560, 220);
    m_result->setPlaceholderText(tr("The dry run reads the whole file and changes nothing; "
                                    "what it would do shows here."));
    m_dryRun->setDefault(true);
    // Dry run stays off until the path holds more than blanks; Apply and Save findings stay off
    // until a dry run has ended done.
    m_dryRun->setEnabled(false);
    m_apply->setEnabled(false);
    m_saveFindings->setEnabled(false);

    auto *file = new QHBoxLayout;
    file->addWidget(m_path, 1);
    file->addWidget(m_browse);
    auto *form = new QFormLayout;
    form->addRow(tr("CSV file"), file);
    form->addRow(tr("Encoding"), m_encoding);
    form->addRow(tr("Namespace of columns without a dot"), m_namespace);
    auto *run = new QHBoxLayout;
    run->addWidget(m_dryRun);
    run->addWidget(m_progress, 1);
    run->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Neither the action role nor the apply role closes the dialog, so both buttons act only
    // through their own connections below. Only Close leads to reject().
    buttons->addButton(m_saveFindings, QDialogButtonBox::ActionRole);
    buttons->addButton(m_apply, QDialogButtonBox::ApplyRole);
    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addLayout(run);
    column->addWidget(m_status);
    column->addWidget(m_result, 1);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        // The choice resolves later, with an empty list when nothing was picked; the path then
        // stays as it was. Setting the path fires textChanged, so a picked file invalidates the
        // last dry run just as typing does.
        m_chooseCsv(tr("Import metadata from"))->onResolved(this, [this](const QStringList &paths) {
            if (!paths.isEmpty())
                m_path->setText(paths.first());
        });
    });
    connect(m_dryRun, &QPushButton::clicked, this, &ImportMetadataDialog::runDryRun);
    connect(m_apply, &QPushButton::clicked, this, &ImportMetadataDialog::apply);
    connect(m_saveFindings, &QPushButton::clicked, this, &ImportMetadataDialog::saveFindings);
    connect(m_path, &QLineEdit::textChanged, this, &ImportMetadataDialog::forgetDryRun);
    connect(m_namespace, &QLineEdit::textChanged, this, &ImportMetadataDialog::forgetDryRun);
    connect(m_encoding, &QComboBox::currentIndexChanged, this, &ImportMetadataDialog::forgetDryRun);
}

ImportMetadataDialog::~ImportMetadataDialog()
{
    // A dry run nobody will read is stopped; the container outlives the dialog.
    if (m_task >= 0) {
        v1::CancelTaskRequest cancel;
        cancel.set_status(m_task);
        // The container is the context here, not the dialog: the dialog is being destroyed and
        // could not receive the reply, which nobody needs anyway.
        m_container.client().cancelTask(cancel, &m_container, [](const Reply<v1::CancelTaskResponse> &) {});
    }
}

void ImportMetadataDialog::setPickers(Picker csv, Picker findings)
{
    m_chooseCsv = std::move(csv);
    m_chooseFindings = std::move(findings);
}

v1::ImportMetadataRequest ImportMetadataDialog::request(bool dryRun) const
{
    // Built afresh from the widgets at each call. showDryRun and saveFindings also call it with
    // true merely to learn the findings path.
    v1::ImportMetadataRequest request;
    const QString path = m_path->text().trimmed();
    // The server may not share the application's working folder.
    request.set_path(path.isEmpty() ? std::string() : QFileInfo(path).absoluteFilePath().toStdString());
    request.set_dry_run(dryRun);
    request.set_encoding(m_encoding->currentData().toString().toStdString());
    request.set_namespace_(wireText(m_namespace->text().trimmed()));
    // Only a dry run names a findings file, and only if the temporary folder could be made;
    // otherwise the path stays empty. The folder is deleted along with the dialog, which is why
    // saveFindings copies the file out.
    if (dryRun && m_findingsFolder.isValid())
        request.set_findings_path(m_findingsFolder.filePath(QStringLiteral("findings.csv")).toStdString());
    return request;
}

void ImportMetadataDialog::forgetDryRun()
{
    m_checked = false;
    m_apply->setEnabled(false);
    m_saveFindings->setEnabled(false);
    // A new dry run needs a path that is not blank and no other run at work: a path of two spaces
    // trims to nothing and keeps the button off.
    m_dryRun->setEnabled(m_task < 0 && !m_path->text().trimmed().isEmpty());
    m_status->clear();
    m_result->clear();
}

void ImportMetadataDialog::setRunning(bool running)
{
    // Locking the inputs keeps textChanged and currentIndexChanged from being set off by the user
    // during a run, so forgetDryRun does not clear the status half way.
    for (QWidget *choice : {static_cast<QWidget *>(m_path), static_cast<QWidget *>(m_browse),
                            static_cast<QWidget *>(m_encoding), static_cast<QWidget *>(m_namespace)})
        choice->setEnabled(!running);
    m_dryRun->setEnabled(!running && !m_path->text().trimmed().isEmpty());
    m_progress->setValue(0);
    m_progress->setVisible(running);
}

void ImportMetadataDialog::runDryRun()
{
    // Apply is withdrawn before anything is sent, so a run that fails to start leaves no earlier
    // approval standing.
    forgetDryRun();
    const v1::ImportMetadataRequest dryRun = request(true);
    // Whatever an earlier run left there must not pass for this one's.
    QFile::remove(QString::fromStdString(dryRun.findings_path()));
    setRunning(true);
    m_status->setText(tr("Reading the whole file; nothing is changed."));
    OrvaneServiceClient &client = m_container.client();
    client.importMetadata(dryRun, this, [this, &client](const Reply<v1::ImportMetadataResponse> &reply) {
        if (!reply.ok()) {
            setRunning(false);
            m_status->setText(tr("The dry run could not be started: %1").arg(reply.error()));
            return;
        }
        // From here until the wait ends the destructor has a task to cancel.
        m_task = reply.value().status();
        client.waitForStatus(
            m_task, this,
            [this](const Reply<v1::GetStatusResponse> &status) {
                // Cleared first: the task is over, so the destructor must not cancel it, and
                // forgetDryRun enables the button again only when m_task is negative.
                m_task = -1;
                showDryRun(status);
            },
            [this](const Reply<v1::GetStatusResponse> &status) {
                const v1::GetStatusResponse &progress = status.value();
                // Without a known total there is no share to show, and a total of 0 would divide
                // by zero; the bar then stays where it is.
                if (progress.has_total() && progress.total() > 0) {
                    // The cap keeps the bar within its range if done exceeds total. With 3,000 of
                    // 12,000 bytes done the share is 0.25 and the bar stands at 250 of 1000.
                    const double share = double(qMin(progress.done(), progress.total())) / double(progress.total());
                    m_progress->setValue(int(share * barSteps));
                }
            });
    });
}

void ImportMetadataDialog::showDryRun(const Reply<v1::GetStatusResponse> &status)
{
    // Three endings follow: no answer from the server, a task that ended other than done, and a
    // task that is done. The first two return with m_checked still false, so Apply stays off.
    setRunning(false);
    if (!status.ok()) {
        m_status->setText(tr("The server did not say how the dry run ended: %1").arg(status.error()));
        return;
    }
    if (status.value().status() != v1::STATUS_TYPE_DONE) {
        m_status->setText(tr("The file cannot be imported as it is; nothing was changed."));
        m_result->setPlainText(readableMessage(status.value().message()));
        return;
    }
    m_checked = true;
    m_status->setText(tr("Apply imports the file as this dry run shows."));
    m_result->setPlainText(readableMessage(status.value().summary()));
    m_apply->setEnabled(true);
    // Offered only if the findings file can be seen from here; an empty path does not exist
    // either.
    m_saveFindings->setEnabled(QFileInfo::exists(QString::fromStdString(request(true).findings_path())));
}

void ImportMetadataDialog::apply()
{
    if (!m_checked)
        return;
    // Switched off before the request leaves, so a second click cannot start a second import.
    m_apply->setEnabled(false);
    setRunning(true);
    // setRunning has just shown the bar, but this dialog follows only the start of the import, not
    // its progress.
    m_progress->hide();
    m_status->setText(tr("Starting the import..."));
    // The callback is not tied to the dialog's lifetime, so it checks this pointer, which turns
    // null once the dialog is destroyed.
    QPointer<ImportMetadataDialog> dialog(this);
    MetadataTransfer::applyImport(m_container, request(false), [dialog](const QString &error) {
        if (!dialog)
            return;
        if (error.isEmpty()) {
            dialog->accept();
            return;
        }
        dialog->setRunning(false);
        // The choices were locked meanwhile and m_checked is still true, so the import can be
        // tried again without another dry run.
        dialog->m_apply->setEnabled(true);
        dialog->m_status->setText(tr("The import could not be started: %1").arg(error));
    });
}

void ImportMetadataDialog::saveFindings()
{
    const QString findings = QString::fromStdString(request(true).findings_path());
    m_chooseFindings(tr("Save findings as"))->onResolved(this, [this, findings](const QStringList &paths) {
        if (paths.isEmpty())
            return;
        const QString target = paths.first();
        // QFile::copy refuses to write over an existing file, so a target the user chose to
        // replace has to go first.
        QFile::remove(target);
        QFile source(findings);
        if (!source.copy(target))
            m_status->setText(tr("The findings could not be saved to %1: %2").arg(target, source.errorString()));
        else
            m_status->setText(tr("Every finding is saved in %1.").arg(target));
    });
}
