// One record, fetched whole for a details dialog; one provider per record id,
// let go when its dialog closes so that every opening fetches anew.
#ifndef ORVANE_FRONTEND_DETAILS_RECORD_DETAILS_PROVIDER_H
#define ORVANE_FRONTEND_DETAILS_RECORD_DETAILS_PROVIDER_H

#include "orvane/v1/orvane.pb.h"
#include "state/async_element.h"
#include "state/provider.h"

#include <memory>

class RecordDetails : public AsyncElement<std::shared_ptr<const orvane::v1::GetRecordResponse>>
{
    Q_OBJECT

public:
    explicit RecordDetails(int id) : m_id(id) {}
    int id() const { return m_id; }

protected:
    void build() override;

private:
    int m_id;
};

extern const ProviderFamily<RecordDetails, int> recordDetailsProvider;

#endif
