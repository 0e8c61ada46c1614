#include "workspace/input_records.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "workspace/removal.h"
#include "workspace/workspace_providers.h"

#include <QSet>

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

namespace {

void relinkGroups(ProviderContainer *container, Removal removal, int next, OperationDone done)
{
    if (next == removal.groups.size()) {
        QList<int> restored;
        for (const Removal::Group &group : removal.groups)
            restored += group.ids;
        container->read(inputArrivalsProvider)->set(restored);
        container->invalidate(inputRecordsProvider);
        if (done)
            done(true);
        return;
    }
    const Removal::Group &group = removal.groups[next];
    v1::LinkRecordsRequest request;
    request.set_id(group.parent);
    request.set_graph(v1::GRAPH_TYPE_INPUT);
    for (int id : group.ids)
        request.mutable_records()->add_id(id);
    container->client().linkRecords(
        request, container, [container, removal, next, done](const Reply<v1::LinkRecordsResponse> &reply) {
            if (!reply.ok()) {
                container->invalidate(inputRecordsProvider);
                if (done)
                    done(false);
                return;
            }
            relinkGroups(container, removal, next + 1, done);
        });
}

} // namespace

void InputRecords::unlinkRecords(OperationDone done)
{
    ProviderContainer *target = &container();
    v1::UnlinkRecordsRequest request;
    request.set_graph(v1::GRAPH_TYPE_INPUT);
    const QList<int> &selected = target->read(inputSelectionProvider)->value();
    for (int id : selected)
        request.mutable_records()->add_id(id);
    // What leaves is read from the listing the ticks were made on.
    Removal removal;
    if (value().hasData() && value().data().root)
        removal = removalOf(*value().data().root, QSet<int>(selected.begin(), selected.end()));
    target->client().unlinkRecords(request, target,
                                   [target, done, removal](const Reply<v1::UnlinkRecordsResponse> &reply) {
                                       if (reply.ok()) {
                                           target->read(inputSelectionProvider)->set({});
                                           if (removal.count > 0) {
                                               LastRemoval *last = target->read(lastRemovalProvider);
                                               Removal kept = removal;
                                               kept.serial = last->value().serial + 1;
                                               last->set(kept);
                                           }
                                           target->invalidate(inputRecordsProvider);
                                       }
                                       if (done)
                                           done(reply.ok());
                                   });
}

void InputRecords::undoRemoval(OperationDone done)
{
    ProviderContainer *target = &container();
    LastRemoval *last = target->read(lastRemovalProvider);
    const Removal removal = last->value();
    if (removal.count == 0)
        return;
    // Forgotten at once: a second Undo must not link the records twice.
    Removal forgotten;
    forgotten.serial = removal.serial;
    last->set(forgotten);
    relinkGroups(target, removal, 0, std::move(done));
}
