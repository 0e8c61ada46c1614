// The PRONOM signature set the server identifies with, as it says; fetched
// while the settings page shows it, so that every opening asks afresh.
#ifndef ORVANE_FRONTEND_SETTINGS_SIGNATURE_SET_PROVIDER_H
#define ORVANE_FRONTEND_SETTINGS_SIGNATURE_SET_PROVIDER_H

#include "orvane/v1/orvane.pb.h"
#include "state/async_element.h"
#include "state/provider.h"

class SignatureSetInUse : public AsyncElement<orvane::v1::SignatureSet>
{
    Q_OBJECT

protected:
    void build() override;
};

extern const Provider<SignatureSetInUse> signatureSetProvider;

#endif
