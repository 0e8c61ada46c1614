/*
 * Collects a file, a format and a scope for an export and hands them to MetadataTransfer. The path
 * field steers the rest: its text enables the Export button and, by its suffix, may choose the
 * format, whether it was typed or came from the picker. Export does not close the dialog by
 * itself; the callback does so on success, or shows the error and lets the user try again.
 */
#include "dataentry/export_records_dialog.h"

#include "dataentry/metadata_transfer.h"
#include "dataentry/record_filter.h"
#include "state/provider_container.h"
#include "workspace/pending_choice.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

namespace {

// What the data entry lists, as the option to export only that says it.
QString filterText(ProviderContainer &container)
{
    const bool output = container.read(graphTypProvider)->value() == v1::GRAPH_TYPE_OUTPUT;
    const std::optional<QString> &query = container.read(queryStringProvider)->value();
    const QString graph = output ? ExportRecordsDialog::tr("the output") : ExportRecordsDialog::tr("the input");
    // Both values go into one arg() call, so a query that itself contains "%1" is shown as typed;
    // chained calls would replace it.
    QString text = query ? ExportRecordsDialog::tr("Only the records of %1 matching \u201C%2\u201D").arg(graph, *query)
                         : ExportRecordsDialog::tr("Only the records of %1").arg(graph);
    // An export chooses by graph and query, not by type.
    if (container.read(recordTypesProvider)->asInt() != 0)
        text += ExportRecordsDialog::tr(" (files and folders alike)");
    return text;
}

} // namespace

// The text of the filtered option is made once, here, and does not follow a filter that changes
// while the dialog is open.
ExportRecordsDialog::ExportRecordsDialog(ProviderContainer &container, QWidget *parent)
    : QDialog(parent),
      m_container(container),
      m_path(new QLineEdit),
      m_browse(new QPushButton(tr("Browse..."))),
      m_format(new QComboBox),
      m_everything(new QRadioButton(tr("Every record of the input and the output"))),
      m_filtered(new QRadioButton(filterText(container))),
      m_error(new QLabel),
      m_export(new QPushButton(tr("Export")))
{
    setWindowTitle(tr("Export records"));
    m_format->addItem(tr("CSV"), QStringLiteral("csv"));
    m_format->addItem(tr("JSON lines"), QStringLiteral("jsonl"));
    // The default picker runs at each click on Browse, so it reads the format chosen by then
    // rather than the one at construction.
    setPicker([this](const QString &title) {
        auto *picker = new QFileDialog(this, title);
        picker->setAcceptMode(QFileDialog::AcceptSave);
        const QStringList filters{tr("CSV (*.csv)"), tr("JSON lines (*.jsonl)")};
        picker->setNameFilters(filters);
        const bool lines = m_format->currentData() == QLatin1String("jsonl");
        // The order of the filters list matters: index 0 is CSV and index 1 JSON lines, here and
        // in the handler below.
        picker->selectNameFilter(filters[lines ? 1 : 0]);
        picker->setDefaultSuffix(lines ? QStringLiteral("jsonl") : QStringLiteral("csv"));
        // The default suffix is added to a name typed without one, so it has to follow the filter
        // the user switches to in the picker.
        connect(picker, &QFileDialog::filterSelected, picker, [picker, filters](const QString &filter) {
            picker->setDefaultSuffix(filter == filters[1] ? QStringLiteral("jsonl") : QStringLiteral("csv"));
        });
        return openPicker(picker, QFileDialog::AnyFile);
    });
    // A query in effect suggests that its matches are wanted; a graph or type choice alone leaves
    // the full export preselected.
    const bool filtered = container.read(queryStringProvider)->value().has_value();
    (filtered ? m_filtered : m_everything)->setChecked(true);
    auto *scope = new QButtonGroup(this);
    scope->addButton(m_everything);
    scope->addButton(m_filtered);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    // The path starts empty; the textChanged handler below enables the button.
    m_export->setEnabled(false);

    auto *file = new QHBoxLayout;
    file->addWidget(m_path, 1);
    file->addWidget(m_browse);
    auto *form = new QFormLayout;
    form->addRow(tr("File"), file);
    form->addRow(tr("Format"), m_format);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->addButton(m_export, QDialogButtonBox::AcceptRole);
    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(m_everything);
    column->addWidget(m_filtered);
    column->addWidget(m_error);
    column->addWidget(buttons);
    setMinimumWidth(520);

    // Bound to exportRecords() and not to accept(), so the dialog stays open until the answer is
    // known.
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportRecordsDialog::exportRecords);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        // An empty list leaves the path as it was. Setting a path fires textChanged, which updates
        // the format as typing would.
        m_choose(tr("Export records to"))->onResolved(this, [this](const QStringList &paths) {
            if (!paths.isEmpty())
                m_path->setText(paths.first());
        });
    });
    // A name that says its format chooses it.
    connect(m_path, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_export->setEnabled(!text.trimmed().isEmpty());
        // Takes what follows the last dot, in lower case: "records.old.CSV" gives "csv". Any other
        // suffix, or none, leaves the chosen format alone.
        const QString suffix = QFileInfo(text.trimmed()).suffix().toLower();
        if (suffix == QLatin1String("csv") || suffix == QLatin1String("jsonl") || suffix == QLatin1String("json"))
            m_format->setCurrentIndex(m_format->findData(MetadataTransfer::formatFor(text.trimmed())));
    });
}

// Replaces the picker from the next click on Browse on; the constructor has already set one, so
// m_choose is not empty by then.
void ExportRecordsDialog::setPicker(Picker picker)
{
    m_choose = std::move(picker);
}

void ExportRecordsDialog::exportRecords()
{
    // Resolves a relative name against this process's working directory, so the request carries a
    // full path.
    const QString path = QFileInfo(m_path->text().trimmed()).absoluteFilePath();
    // Keeps a second click from starting another export while the first one waits for its answer.
    m_export->setEnabled(false);
    m_error->hide();
    // The answer can come after the dialog is gone. The guarded pointer is then null and the
    // callback returns without touching it.
    QPointer<ExportRecordsDialog> dialog(this);
    MetadataTransfer::exportRecords(
        m_container,
        MetadataTransfer::exportRequest(m_container, path, m_format->currentData().toString(), m_filtered->isChecked()),
        [dialog](const QString &error) {
            if (!dialog)
                return;
            // An empty error means the export was taken on.
            if (error.isEmpty()) {
                dialog->accept();
                return;
            }
            // The path, format and scope are still as entered, so a retry needs no more than
            // another click.
            dialog->m_export->setEnabled(true);
            dialog->m_error->setText(tr("The export could not be started: %1").arg(error));
            dialog->m_error->show();
        });
}
