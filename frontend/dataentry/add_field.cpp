#include "dataentry/add_field.h"

#include "client/orvane_service_client.h"
#include "dataentry/fieldpaths.h"
#include "dataentry/record_filter.h"
#include "state/provider_container.h"
#include "text.h"

#include <memory>

namespace v1 = orvane::v1;

namespace {

// The server's page size for listings.
constexpr int pageSize = 100;

struct Adding
{
    ProviderContainer *container;
    RecordFilter filter;
    QString nameSpace;
    QString name;
    std::function<void(bool)> done;
    QList<int> lacking;  // the listed records without the field
    int pending = 0;
    bool failed = false;
};

void finish(const std::shared_ptr<Adding> &adding)
{
    Fieldpaths *columns = adding->container->read(fieldpathsProvider);
    QList<NodePath> selection = columns->asSelection();
    const NodePath column{{adding->nameSpace, adding->name, 0}};
    if (!selection.contains(column))
        selection.append(column);
    // Fetches every page again, with the values just written.
    columns->confirmSelection(selection);
    if (adding->done)
        adding->done(!adding->failed);
}

void writeAll(const std::shared_ptr<Adding> &adding)
{
    if (adding->lacking.isEmpty())
        return finish(adding);
    adding->pending = int(adding->lacking.size());
    for (int id : adding->lacking) {
        v1::UpdateFieldRequest request;
        request.set_id(id);
        request.set_overwrite(false);
        request.mutable_field()->set_namespace_(wireText(adding->nameSpace));
        request.mutable_field()->set_name(wireText(adding->name));
        request.mutable_field()->set_value(std::string());
        adding->container->client().updateField(request, adding->container,
                                                [adding](const Reply<v1::UpdateFieldResponse> &reply) {
                                                    adding->failed = adding->failed || !reply.ok();
                                                    if (--adding->pending == 0)
                                                        finish(adding);
                                                });
    }
}

void listPage(const std::shared_ptr<Adding> &adding, int page)
{
    v1::ListRecordsRequest request;
    adding->filter.applyTo(request);
    request.set_page(page);
    v1::FieldPath::Entry *entry = request.add_fields()->add_entries();
    entry->set_namespace_(wireText(adding->nameSpace));
    entry->set_name(wireText(adding->name));
    entry->set_index(0);
    adding->container->client().listRecords(
        request, adding->container, [adding, page](const Reply<v1::ListRecordsResponse> &reply) {
            if (!reply.ok()) {
                adding->failed = true;
                return finish(adding);
            }
            for (const v1::ListRecordsResponse &record : reply.value().children()) {
                // A field the record lacks comes back without a name.
                if (record.fields_size() == 0 || record.fields(0).name().empty())
                    adding->lacking.append(record.id());
            }
            if (reply.value().children_size() < pageSize)
                return writeAll(adding);
            listPage(adding, page + 1);
        });
}

} // namespace

const QStringList &Describing::dublinCoreElements()
{
    static const QStringList elements{
        QStringLiteral("title"),    QStringLiteral("creator"),     QStringLiteral("subject"),
        QStringLiteral("description"), QStringLiteral("publisher"), QStringLiteral("contributor"),
        QStringLiteral("date"),     QStringLiteral("type"),        QStringLiteral("format"),
        QStringLiteral("identifier"), QStringLiteral("source"),    QStringLiteral("language"),
        QStringLiteral("relation"), QStringLiteral("coverage"),    QStringLiteral("rights"),
    };
    return elements;
}

void Describing::addField(ProviderContainer &container, const QString &nameSpace, const QString &name,
                          std::function<void(bool)> done)
{
    if (name.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    auto adding = std::make_shared<Adding>();
    adding->container = &container;
    adding->filter = {container.read(graphTypProvider)->value(), container.read(queryStringProvider)->value(),
                      container.read(recordTypesProvider)->value()};
    adding->nameSpace = nameSpace;
    adding->name = name;
    adding->done = std::move(done);
    listPage(adding, 1);
}
