#include "analysis/report_export.h"

#include "analysis/report_pdf.h"
#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "workspace/running_work.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

namespace v1 = orvane::v1;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ReportExport", text);
}

// A task's own answer with the summary turned to the PDF; or the reason the
// PDF was not written, as a failure.
v1::GetStatusResponse pdfEnding(v1::GetStatusResponse status, const QString &xhtml, const QString &pdf,
                                const QString &error)
{
    if (!error.isEmpty()) {
        status.set_status(v1::STATUS_TYPE_FAILED);
        status.set_message(error.toStdString());
        status.clear_summary();
        return status;
    }
    std::string summary = status.summary();
    const std::string from = xhtml.toStdString();
    if (const size_t at = summary.find(from); at != std::string::npos)
        summary.replace(at, from.size(), pdf.toStdString());
    status.set_summary(summary);
    return status;
}

// Draws the PDF off the GUI thread, then ends task `index` with its outcome.
// A cancel asked for meanwhile keeps the PDF from taking its place.
void drawPdf(ProviderContainer *container, int index, std::shared_ptr<QTemporaryDir> folder,
             const QString &xhtml, const QString &pdf, const v1::GetStatusResponse &written)
{
    // The row names the PDF while it is drawn.
    v1::GetStatusResponse drawing = written;
    drawing.set_current(pdf.toStdString());
    container->read(runningWorkProvider)->report(index, drawing);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto error = std::make_shared<QString>();
    auto *watcher = new QObject(container);
    container->watch(runningWorkProvider, watcher, [container, index, cancelled] {
        const RunningTask *task = container->find(runningWorkProvider)->find(index);
        if (task && task->state == RunningTask::Cancelling)
            *cancelled = true;
    });
    QThread *thread = QThread::create([xhtml, pdf, cancelled, error] {
        *error = ReportPdf::write(xhtml, pdf, cancelled.get());
    });
    // `folder` goes, with the XHTML, once the PDF is drawn.
    QObject::connect(thread, &QThread::finished, watcher,
                     [container, index, folder, xhtml, pdf, written, error, watcher] {
                         const auto ending = std::make_shared<v1::GetStatusResponse>(
                             pdfEnding(written, xhtml, pdf, *error));
                         container->read(runningWorkProvider)
                             ->end(index, Reply<v1::GetStatusResponse>::success(ending));
                         watcher->deleteLater();
                     });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Quitting while a PDF is drawn waits for the drawing, so that nothing it
    // uses is torn down under it, and keeps the unfinished task's PDF from
    // taking its place (the destination stays as it was).
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread, cancelled] {
        *cancelled = true;
        thread->wait();
    });
    thread->start();
}

} // namespace

bool ReportExport::isPdf(const QString &path)
{
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

void ReportExport::exportReport(ProviderContainer &container, const QString &path,
                                std::function<void(const QString &error)> started)
{
    ProviderContainer *target = &container;
    const bool pdf = isPdf(path);
    std::shared_ptr<QTemporaryDir> folder;
    v1::WriteReportRequest request;
    request.set_path(path.toStdString());
    if (pdf) {
        folder = std::make_shared<QTemporaryDir>();
        if (!folder->isValid()) {
            started(tr("no temporary folder for the report: %1").arg(folder->errorString()));
            return;
        }
        request.set_path(folder->filePath(QStringLiteral("report.xhtml")).toStdString());
    }
    container.client().writeReport(
        request, target, [target, path, folder, started](const Reply<v1::WriteReportResponse> &reply) {
            if (!reply.ok()) {
                started(reply.error());
                return;
            }
            const int index = reply.value().status();
            target->read(runningWorkProvider)
                ->start(index, tr("Writing the accession report to %1").arg(path), tr("Report"), -1,
                        QStringLiteral("report ") + path);
            started({});
            if (!folder) {
                followRunningTask(*target, index, {});
                return;
            }
            const QString xhtml = folder->filePath(QStringLiteral("report.xhtml"));
            target->client().waitForStatus(
                index, target,
                [target, index, folder, xhtml, path](const Reply<v1::GetStatusResponse> &status) {
                    if (!status.ok() || status.value().status() != v1::STATUS_TYPE_DONE) {
                        target->read(runningWorkProvider)->end(index, status);
                        return;
                    }
                    drawPdf(target, index, folder, xhtml, path, status.value());
                },
                [target, index](const Reply<v1::GetStatusResponse> &status) {
                    target->read(runningWorkProvider)->report(index, status.value());
                });
        });
}
