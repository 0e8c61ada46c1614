#include "workspace/input_records.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "workspace/workspace_providers.h"

namespace v1 = orvane::v1;

void InputRecords::build()
{
    const std::optional<QString> query = watch(queryRecordsProvider)->value();
    v1::ListRecordsRequest request;
    request.set_id(-1);
    request.set_graph(v1::GRAPH_TYPE_INPUT);
    request.set_display(true);
    if (query)
        request.set_query(query->toStdString());
    const int ticket = beginFetch();
    container().client().listRecords(
        request, this, [this, ticket, query](const Reply<v1::ListRecordsResponse> &reply) {
            if (reply.ok())
                resolve(ticket, {reply.shared(), query});
            else
                fail(ticket, reply.error());
        });
}

void InputRecords::putFilePaths(PendingChoice *choice, OperationDone done)
{
    RecordOperations::addChosenPaths(container(), choice, std::move(done));
}

void InputRecords::putFilePath(PendingChoice *choice, OperationDone done)
{
    RecordOperations::addChosenPaths(container(), choice, std::move(done));
}

void InputRecords::putAction(const QString &action, JobDone done)
{
    RecordOperations::runJob(container(), action, inputRecordsProvider, std::move(done));
}

void InputRecords::linkRecords(OperationDone done)
{
    RecordOperations::linkTicked(container(), v1::GRAPH_TYPE_INPUT, std::move(done));
}

void InputRecords::unlinkRecords(OperationDone done)
{
    ProviderContainer *target = &container();
    v1::UnlinkRecordsRequest request;
    request.set_graph(v1::GRAPH_TYPE_INPUT);
    for (int id : target->read(inputSelectionProvider)->value())
        request.mutable_records()->add_id(id);
    target->client().unlinkRecords(request, target,
                                   [target, done](const Reply<v1::UnlinkRecordsResponse> &reply) {
                                       if (reply.ok()) {
                                           target->read(inputSelectionProvider)->set({});
                                           target->invalidate(inputRecordsProvider);
                                       }
                                       if (done)
                                           done(reply.ok());
                                   });
}
