#include "workspace/record_operations.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "workspace/pending_choice.h"
#include "workspace/workspace_providers.h"

namespace v1 = orvane::v1;

namespace {

void finish(const OperationDone &done, bool succeeded)
{
    if (done)
        done(succeeded);
}

void addPaths(ProviderContainer *container, QStringList paths, int next, OperationDone done)
{
    if (next == paths.size()) {
        container->invalidate(inputRecordsProvider);
        finish(done, true);
        return;
    }
    v1::PutFilePathRequest request;
    request.set_path(paths[next].toStdString());
    OrvaneServiceClient &client = container->client();
    client.putFilePath(
        request, container,
        [container, &client, paths, next, done](const Reply<v1::PutFilePathResponse> &put) {
            if (!put.ok())
                return finish(done, false);
            client.waitForStatus(put.value().status(), container,
                                 [container, paths, next, done](const Reply<v1::GetStatusResponse> &status) {
                                     if (!status.ok())
                                         return finish(done, false);
                                     addPaths(container, paths, next + 1, done);
                                 });
        });
}

// The ticks of one graph's tree; each tree has a provider of its own.
StateElement<QList<int>> *ticksOf(ProviderContainer *container, v1::GraphType graph)
{
    if (graph == v1::GRAPH_TYPE_INPUT)
        return container->read(inputSelectionProvider);
    return container->read(outputSelectionProvider);
}

const ProviderBase &listingOf(v1::GraphType graph)
{
    if (graph == v1::GRAPH_TYPE_INPUT)
        return inputRecordsProvider;
    return outputRecordsProvider;
}

} // namespace

void RecordOperations::addChosenPaths(ProviderContainer &container, PendingChoice *choice,
                                      OperationDone done)
{
    ProviderContainer *target = &container;
    choice->onResolved(&container, [target, done](const QStringList &paths) {
        addPaths(target, paths, 0, done);
    });
}

void RecordOperations::runJob(ProviderContainer &container, const QString &action,
                              const ProviderBase &listing, JobDone done)
{
    v1::PutJobRequest request;
    request.set_action(action.toStdString());
    ProviderContainer *target = &container;
    OrvaneServiceClient &client = container.client();
    client.putJob(request, target,
                  [target, &client, &listing, done](const Reply<v1::PutJobResponse> &put) {
                      if (!put.ok()) {
                          if (done)
                              done(std::nullopt);
                          return;
                      }
                      client.waitForStatus(
                          put.value().status(), target,
                          [target, &listing, done](const Reply<v1::GetStatusResponse> &status) {
                              if (!status.ok()) {
                                  if (done)
                                      done(std::nullopt);
                                  return;
                              }
                              target->invalidate(listing);
                              if (done)
                                  done(jobResultFrom(status.value()));
                          });
                  });
}

void RecordOperations::linkTicked(ProviderContainer &container, v1::GraphType origin, OperationDone done)
{
    const v1::GraphType destination =
        origin == v1::GRAPH_TYPE_INPUT ? v1::GRAPH_TYPE_OUTPUT : v1::GRAPH_TYPE_INPUT;
    ProviderContainer *target = &container;
    v1::LinkRecordsRequest request;
    request.set_id(-1);
    request.set_graph(destination);
    request.set_origin(origin);
    request.set_shift(true);
    for (int id : ticksOf(target, origin)->value())
        request.mutable_records()->add_id(id);
    target->client().linkRecords(
        request, target, [target, origin, destination, done](const Reply<v1::LinkRecordsResponse> &reply) {
            if (reply.ok()) {
                ticksOf(target, origin)->set({});
                target->invalidate(listingOf(destination));
                target->invalidate(listingOf(origin));
            }
            finish(done, reply.ok());
        });
}
