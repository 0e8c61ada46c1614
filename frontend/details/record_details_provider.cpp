#include "details/record_details_provider.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"

namespace v1 = orvane::v1;

const ProviderFamily<RecordDetails, int> recordDetailsProvider(
    QStringLiteral("recordDetailsProvider"), Lifetime::AutoDispose,
    [](int id) { return new RecordDetails(id); });

void RecordDetails::build()
{
    v1::GetRecordRequest request;
    request.set_id(m_id);
    // The schema's checksum groups are told apart by their algorithms.
    if (m_id == 0)
        request.set_labelled_templates(true);
    const int ticket = beginFetch();
    container().client().getRecord(request, this,
                                   [this, ticket](const Reply<v1::GetRecordResponse> &reply) {
                                       if (reply.ok())
                                           resolve(ticket, reply.shared());
                                       else
                                           fail(ticket, reply.error());
                                   });
}
