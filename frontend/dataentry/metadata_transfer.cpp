/*
 * Sends imports and exports to the server and hands the resulting task to the running work. A
 * failed reply goes straight to the caller; a good one starts an entry and follows the task under
 * the number the reply carries. Only an import acts on the task's end, because it changes what the
 * table shows.
 */
#include "dataentry/metadata_transfer.h"

#include "client/orvane_service_client.h"
#include "dataentry/data_entry_providers.h"
#include "dataentry/record_filter.h"
#include "state/provider_container.h"
#include "workspace/running_work.h"

#include <QCoreApplication>

namespace v1 = orvane::v1;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MetadataTransfer", text);
}

} // namespace

void MetadataTransfer::applyImport(ProviderContainer &container, const v1::ImportMetadataRequest &request,
                                   Started started)
{
    // The reply handler holds the container as a pointer, and the path and callback as copies, so
    // nothing in it refers to this call's own variables.
    ProviderContainer *target = &container;
    const QString path = QString::fromStdString(request.path());
    container.client().importMetadata(
        request, target, [target, path, started](const Reply<v1::ImportMetadataResponse> &reply) {
            if (!reply.ok()) {
                started(reply.error());
                return;
            }
            const int index = reply.value().status();
            target->read(runningWorkProvider)
                ->start(index, tr("Importing metadata from %1").arg(path), tr("Metadata import"), -1,
                        QStringLiteral("import ") + path);
            // Rows are fetched again only for a status that is both received and DONE; a failed
            // reply or any other state leaves the table as it is.
            followRunningTask(*target, index, [target](const Reply<v1::GetStatusResponse> &status) {
                if (status.ok() && status.value().status() == v1::STATUS_TYPE_DONE)
                    refetchEntries(*target);
            });
            started({});
        });
}

// Only the end of the name counts, in either case: "a.JSON" gives "jsonl", while "a.json.csv" and
// an empty path give "csv".
QString MetadataTransfer::formatFor(const QString &path)
{
    const bool lines = path.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive)
                       || path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    return lines ? QStringLiteral("jsonl") : QStringLiteral("csv");
}

v1::ExportRecordsRequest MetadataTransfer::exportRequest(ProviderContainer &container, const QString &path,
                                                         const QString &format, bool filtered)
{
    v1::ExportRecordsRequest request;
    request.set_path(path.toStdString());
    request.set_format(format.toStdString());
    // Graph and query are read now, so a later filter change does not alter the request.
    // Unfiltered, both stay unset.
    if (filtered) {
        request.set_graph(container.read(graphTypProvider)->value());
        if (const std::optional<QString> &query = container.read(queryStringProvider)->value())
            request.set_query(query->toStdString());
    }
    return request;
}

void MetadataTransfer::exportRecords(ProviderContainer &container, const v1::ExportRecordsRequest &request,
                                     Started started)
{
    ProviderContainer *target = &container;
    const QString path = QString::fromStdString(request.path());
    container.client().exportRecords(
        request, target, [target, path, started](const Reply<v1::ExportRecordsResponse> &reply) {
            if (!reply.ok()) {
                started(reply.error());
                return;
            }
            const int index = reply.value().status();
            target->read(runningWorkProvider)
                ->start(index, tr("Exporting records to %1").arg(path), tr("Export"), -1,
                        QStringLiteral("export ") + path);
            // No callback is given, as the end of an export refreshes nothing.
            followRunningTask(*target, index, {});
            started({});
        });
}
