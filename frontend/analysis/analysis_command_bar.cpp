/*
 * Adds the export action to the bar and carries it from click to file: the picker yields a path,
 * ReportExport writes to it, and an error comes back as a message box. These steps finish after
 * exportReport() has returned, so the callbacks hold the bar only through a QPointer.
 */
#include "analysis/analysis_command_bar.h"

#include "analysis/report_export.h"
#include "icons.h"
#include "state/provider_container.h"
#include "workspace/pending_choice.h"

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

AnalysisCommandBar::AnalysisCommandBar(ProviderContainer &container, QWidget *parent)
    : CommandBar(parent), m_container(container)
{
    setPicker([this](const QString &title) {
        auto *picker = new QFileDialog(window(), title);
        picker->setAcceptMode(QFileDialog::AcceptSave);
        const QStringList filters{tr("HTML report (*.html)"), tr("PDF (*.pdf)")};
        picker->setNameFilters(filters);
        picker->setDefaultSuffix(QStringLiteral("html"));
        // A name typed without a suffix takes the format chosen.
        connect(picker, &QFileDialog::filterSelected, picker, [picker, filters](const QString &filter) {
            // Compares with the translated filter text, so both must come from the same list.
            picker->setDefaultSuffix(filter == filters[1] ? QStringLiteral("pdf") : QStringLiteral("html"));
        });
        return openPicker(picker, QFileDialog::AnyFile);
    });
    QAction *report = addItem(Glyph::report, tr("Export report..."),
                              tr("Write the accession report of the workspace as HTML or PDF"));
    connect(report, &QAction::triggered, this, &AnalysisCommandBar::exportReport);
}

void AnalysisCommandBar::setPicker(Picker picker)
{
    m_choose = std::move(picker);
}

void AnalysisCommandBar::exportReport()
{
    ProviderContainer *target = &m_container;
    // Becomes null if the bar is destroyed while the picker or the export is pending.
    QPointer<AnalysisCommandBar> bar(this);
    m_choose(tr("Export report"))->onResolved(target, [target, bar](const QStringList &paths) {
        // No path was chosen, so nothing is exported.
        if (paths.isEmpty())
            return;
        ReportExport::exportReport(*target, paths.first(), [bar](const QString &error) {
            // Without the bar there is no parent for the box, and the error is dropped.
            if (error.isEmpty() || !bar)
                return;
            auto *box = new QMessageBox(QMessageBox::Warning, tr("Export report"),
                                        tr("The report could not be started: %1").arg(error), QMessageBox::Close, bar);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, so the box is on the heap and deletes itself when closed.
            box->open();
        });
    });
}
