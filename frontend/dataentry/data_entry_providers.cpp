/*
 * Fetches the row count and the pages of rows and turns the replies into what the table shows.
 * Both elements watch the filter in build(), so a change of it runs build() again with a new
 * request. A ticket from beginFetch() ties each reply to the fetch that asked for it, and the
 * reply ends in resolve() or fail(). refetchEntries() starts the same path from outside by
 * invalidating the elements.
 */
#include "dataentry/data_entry_providers.h"

#include "client/orvane_service_client.h"
#include "dataentry/fieldpaths.h"
#include "state/provider_container.h"
#include "text.h"

#include <algorithm>

namespace v1 = orvane::v1;

const Provider<CountEntries> countEntriesProvider(QStringLiteral("countEntriesProvider"), Lifetime::AutoDispose,
                                                  [] { return new CountEntries; });
const ProviderFamily<DataEntry, int> dataEntryProvider(QStringLiteral("dataEntryProvider"), Lifetime::AutoDispose,
                                                       [](int page) { return new DataEntry(page); });

QString typeText(v1::RecordType type)
{
    // A folder that "Add parent" or packaging made holds records as one from
    // disk does; an archive, though it holds records too, is a file.
    const bool folder = type == v1::RECORD_TYPE_DIRECTORY || type == v1::RECORD_TYPE_VIRTUAL_DIRECTORY;
    return folder ? QStringLiteral("folder") : QStringLiteral("file");
}

EntryPage entriesFrom(const v1::ListRecordsResponse &listing)
{
    EntryPage entries;
    entries.reserve(listing.children_size());
    for (const v1::ListRecordsResponse &child : listing.children()) {
        // The order of the texts is the model's column order: type at 0, path at 1, and field
        // values from 2 on in the order they are listed.
        RowEntry entry{child.id(), {typeText(child.typ()), readableText(child.name())}};
        for (const v1::Field &field : child.fields())
            entry.texts.append(readableText(field.value()));
        entries.append(std::move(entry));
    }
    return entries;
}

// Without a query and with the root included, a count of 251 gives 250 rows; with a query it stays
// 251. The floor at 0 catches a count of 0, which would become -1.
int rowsFromCount(int counted, bool hasQuery, bool includesRoot)
{
    if (!hasQuery && includesRoot)
        --counted;
    return std::max(counted, 0);
}

void CountEntries::build()
{
    const RecordFilter filter = watchFilter();
    v1::CountRecordsRequest request;
    filter.applyTo(request);
    const int ticket = beginFetch();
    // hasQuery and includesRoot are captured with the request, since the count has to be read by
    // the filter it was made with, not by a later one.
    container().client().countRecords(
        request, this,
        [this, ticket, hasQuery = filter.query.has_value(), includesRoot = filter.includesRoot()](const Reply<v1::CountRecordsResponse> &reply) {
            if (reply.ok())
                resolve(ticket, rowsFromCount(reply.value().count(), hasQuery, includesRoot));
            else
                fail(ticket, reply.error());
        });
}

void DataEntry::build()
{
    const RecordFilter filter = watchFilter();
    // Watched rather than read, so that choosing other columns fetches the page again with their
    // values. Until there are columns the request names no fields.
    const auto &columns = watch(fieldpathsProvider)->value();
    v1::ListRecordsRequest request;
    filter.applyTo(request);
    request.set_page(m_page);
    if (columns) {
        for (const v1::FieldPath &path : *columns)
            *request.add_fields() = requestPath(path);
    }
    const int ticket = beginFetch();
    container().client().listRecords(request, this, [this, ticket](const Reply<v1::ListRecordsResponse> &reply) {
        if (reply.ok())
            resolve(ticket, entriesFrom(reply.value()));
        else
            fail(ticket, reply.error());
    });
}

void refetchEntries(ProviderContainer &container)
{
    const CountEntries *count = container.find(countEntriesProvider);
    const int rows = count && count->value().hasData() ? count->value().data() : 0;
    // With 250 rows this covers pages 1 to 3. The count is invalidated last, after its old value
    // has served as the bound.
    for (int page = 1; page <= rows / entriesPerPage + 1; ++page)
        container.invalidate(dataEntryProvider(page));
    container.invalidate(countEntriesProvider);
}
