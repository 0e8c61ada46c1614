#include "workspace/output_records.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "text.h"
#include "workspace/pending_choice.h"
#include "workspace/workspace_providers.h"

#include <utility>

namespace v1 = orvane::v1;

namespace {

constexpr int outputRootId = 2;

} // namespace

void OutputRecords::build()
{
    v1::ListRecordsRequest request;
    request.set_id(-1);
    request.set_graph(v1::GRAPH_TYPE_OUTPUT);
    request.set_display(true);
    const int ticket = beginFetch();
    container().client().listRecords(
        request, this, [this, ticket](const Reply<v1::ListRecordsResponse> &reply) {
            if (reply.ok())
                resolve(ticket, {reply.shared(), std::nullopt});
            else
                fail(ticket, reply.error());
        });
    if (!std::exchange(m_askedLocation, true))
        learnLocation();
}

void OutputRecords::learnLocation()
{
    // A reopened workspace has its location from an earlier session: the
    // output root's field is what the next commit uses, so that is what the
    // window says. Later the window sets it itself.
    v1::GetRecordRequest request;
    request.set_id(outputRootId);
    ProviderContainer *target = &container();
    target->client().getRecord(request, this, [target](const Reply<v1::GetRecordResponse> &reply) {
        if (!reply.ok())
            return;
        QString location;
        for (const v1::Metadata &node : reply.value().metadata()) {
            if (node.field().namespace_() == "orvane" && node.field().name() == "output_location") {
                location = readableText(node.field().value());
                break;
            }
        }
        if (target->read(outputLocationProvider)->value() != location)
            target->read(outputLocationProvider)->set(location);
    });
}

void OutputRecords::putAction(const QString &action, JobDone done)
{
    RecordOperations::runJob(container(), action, outputRecordsProvider, std::move(done));
}

void OutputRecords::putOutputDir(PendingChoice *choice, OperationDone done)
{
    ProviderContainer *target = &container();
    choice->onResolved(target, [target, done](const QStringList &paths) {
        if (paths.isEmpty())
            return;
        v1::UpdateFieldRequest request;
        request.set_id(outputRootId);
        request.set_overwrite(true);
        v1::Field *field = request.mutable_field();
        field->set_namespace_("orvane");
        field->set_name("output_location");
        const QString location = paths.first();
        field->set_value(location.toStdString());
        target->client().updateField(request, target,
                                     [target, done, location](const Reply<v1::UpdateFieldResponse> &reply) {
                                         if (reply.ok()) {
                                             target->read(outputLocationProvider)->set(location);
                                             target->invalidate(outputRecordsProvider);
                                         }
                                         if (done)
                                             done(reply.ok());
                                     });
    });
}

void OutputRecords::editGraph(v1::EditType type, int id, bool withSelection, OperationDone done)
{
    ProviderContainer *target = &container();
    v1::EditGraphRequest request;
    request.set_typ(type);
    request.set_id(id);
    request.set_graph(v1::GRAPH_TYPE_OUTPUT);
    if (withSelection) {
        for (int selected : target->read(outputSelectionProvider)->value())
            request.mutable_records()->add_id(selected);
    }
    target->client().editGraph(request, target,
                               [target, done](const Reply<v1::EditGraphResponse> &reply) {
                                   if (reply.ok())
                                       target->invalidate(outputRecordsProvider);
                                   if (done)
                                       done(reply.ok());
                               });
}

void OutputRecords::flatten(int id, OperationDone done)
{
    editGraph(v1::EDIT_TYPE_FLATTEN, id, false, std::move(done));
}

void OutputRecords::moveUp(int id, OperationDone done)
{
    editGraph(v1::EDIT_TYPE_MOVE_UP, id, false, std::move(done));
}

void OutputRecords::moveDown(int id, OperationDone done)
{
    editGraph(v1::EDIT_TYPE_MOVE_DOWN, id, false, std::move(done));
}

void OutputRecords::addParent(int id, OperationDone done)
{
    editGraph(v1::EDIT_TYPE_NEW_PARENT, id, true, std::move(done));
}

void OutputRecords::rename(int id, const QString &name, OperationDone done)
{
    ProviderContainer *target = &container();
    v1::UpdateFieldRequest request;
    request.set_id(id);
    v1::FieldPath::Entry *entry = request.mutable_path()->add_entries();
    entry->set_namespace_("orvane");
    entry->set_name("output_name");
    entry->set_index(0);
    request.set_overwrite(true);
    v1::Field *field = request.mutable_field();
    field->set_namespace_("orvane");
    field->set_name("output_name");
    field->set_value(wireText(name));
    target->client().updateField(request, target, [target, done](const Reply<v1::UpdateFieldResponse> &reply) {
        if (reply.ok())
            target->invalidate(outputRecordsProvider);
        if (done)
            done(reply.ok());
    });
}

void OutputRecords::linkRecords(OperationDone done)
{
    RecordOperations::linkTicked(container(), v1::GRAPH_TYPE_OUTPUT, std::move(done));
}
