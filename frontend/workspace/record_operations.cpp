#include "workspace/record_operations.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "workspace/input_records.h"
#include "workspace/pending_choice.h"
#include "workspace/running_work.h"
#include "workspace/workspace_providers.h"

#include <QCoreApplication>

#include <vector>

namespace v1 = orvane::v1;

namespace {

void finish(const OperationDone &done, bool succeeded)
{
    if (done)
        done(succeeded);
}

void addPaths(ProviderContainer *container, QStringList paths, int next, QStringList added,
              OperationDone done)
{
    if (next == paths.size()) {
        // Set while the new listing is on its way, so that the tree reveals
        // them in that listing, not in the one it shows now.
        container->invalidate(inputRecordsProvider);
        container->read(revealInputProvider)->set(added);
        finish(done, true);
        return;
    }
    const QString path = paths[next];
    v1::PutFilePathRequest request;
    request.set_path(path.toStdString());
    OrvaneServiceClient &client = container->client();
    client.putFilePath(
        request, container,
        [container, path, paths, next, added, done](const Reply<v1::PutFilePathResponse> &put) {
            if (!put.ok())
                return finish(done, false);
            const int index = put.value().status();
            container->read(runningWorkProvider)
                ->start(index, QCoreApplication::translate("RunningWork", "Adding %1").arg(path),
                        QCoreApplication::translate("RunningWork", "Added %1").arg(path));
            followRunningTask(*container, index,
                              [container, path, paths, next, added, done](const Reply<v1::GetStatusResponse> &status) {
                                  if (!status.ok())
                                      return finish(done, false);
                                  QStringList nowAdded = added;
                                  if (status.value().status() == v1::STATUS_TYPE_DONE)
                                      nowAdded.append(path);
                                  addPaths(container, paths, next + 1, nowAdded, done);
                              });
        });
}

// The files a job over `listing` covers, or -1 when that listing is not at hand.
qint64 filesIn(ProviderContainer &container, const ProviderBase &listing)
{
    if (&listing != &inputRecordsProvider)
        return -1;
    const InputRecords *input = container.find(inputRecordsProvider);
    if (!input || !input->value().hasData() || !input->value().data().root)
        return -1;
    qint64 files = 0;
    std::vector<const v1::ListRecordsResponse *> pending{input->value().data().root.get()};
    while (!pending.empty()) {
        const v1::ListRecordsResponse *record = pending.back();
        pending.pop_back();
        files += record->typ() == v1::RECORD_TYPE_FILE;
        for (const v1::ListRecordsResponse &child : record->children())
            pending.push_back(&child);
    }
    return files;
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
        addPaths(target, paths, 0, {}, done);
    });
}

void RecordOperations::runJob(ProviderContainer &container, const QString &action,
                              const ProviderBase &listing, JobDone done)
{
    v1::PutJobRequest request;
    request.set_action(action.toStdString());
    // Records the user removed from both graphs are no longer the user's
    // business, and one unreadable file must not stop the others.
    request.set_kept_only(true);
    request.set_keep_going(true);
    ProviderContainer *target = &container;
    const qint64 files = filesIn(container, listing);
    const QString work = action == QLatin1String("commit") || action == QLatin1String("bagit")
                             ? action + QLatin1Char(' ') + container.read(outputLocationProvider)->value()
                             : action;
    container.client().putJob(request, target,
                  [target, action, files, work, &listing, done](const Reply<v1::PutJobResponse> &put) {
                      if (!put.ok()) {
                          if (done)
                              done(std::nullopt);
                          return;
                      }
                      const int index = put.value().status();
                      target->read(runningWorkProvider)
                          ->start(index, RunningTaskText::jobDescription(action, files),
                                  RunningTaskText::jobName(action), files, work);
                      followRunningTask(
                          *target, index,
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

void RecordOperations::validateBag(ProviderContainer &container, PendingChoice *choice)
{
    ProviderContainer *target = &container;
    choice->onResolved(target, [target](const QStringList &paths) {
        if (paths.isEmpty())
            return;
        const QString path = paths.first();
        v1::ValidateBagRequest request;
        request.set_path(path.toStdString());
        target->client().validateBag(
            request, target, [target, path](const Reply<v1::ValidateBagResponse> &reply) {
                if (!reply.ok())
                    return;
                const int index = reply.value().status();
                target->read(runningWorkProvider)
                    ->start(index, QCoreApplication::translate("RunningWork", "Validating the bag %1").arg(path),
                            QCoreApplication::translate("RunningWork", "Bag %1").arg(path), -1,
                            QStringLiteral("validate ") + path);
                followRunningTask(*target, index, {});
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
    const QList<int> moved = ticksOf(target, origin)->value();
    for (int id : moved)
        request.mutable_records()->add_id(id);
    target->client().linkRecords(
        request, target, [target, origin, destination, done, moved](const Reply<v1::LinkRecordsResponse> &reply) {
            if (reply.ok()) {
                ticksOf(target, origin)->set({});
                target->read(destination == v1::GRAPH_TYPE_INPUT ? inputArrivalsProvider : outputArrivalsProvider)
                    ->set(moved);
                target->invalidate(listingOf(destination));
                target->invalidate(listingOf(origin));
            }
            finish(done, reply.ok());
        });
}
