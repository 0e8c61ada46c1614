/*
 * Defines the provider of the server's signature set and how it is fetched: build() sends one
 * request through the container's client and settles it with the set or the error.
 */
#include "settings/signature_set_provider.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"

namespace v1 = orvane::v1;

const Provider<SignatureSetInUse> signatureSetProvider(QStringLiteral("signatureSetProvider"), Lifetime::AutoDispose,
                                                       [] { return new SignatureSetInUse; });

void SignatureSetInUse::build()
{
    // The ticket is captured by value, so the reply settles the fetch that it was sent for.
    const int ticket = beginFetch();
    container().client().getSignatureSet(v1::GetSignatureSetRequest(), this,
                                         [this, ticket](const Reply<v1::GetSignatureSetResponse> &reply) {
                                             if (reply.ok())
                                                 resolve(ticket, reply.value().set());
                                             else
                                                 fail(ticket, reply.error());
                                         });
}
