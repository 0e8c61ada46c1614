// A listing of one graph as the server sent it, with the query it answers.
#ifndef ORVANE_FRONTEND_WORKSPACE_RECORD_LISTING_H
#define ORVANE_FRONTEND_WORKSPACE_RECORD_LISTING_H

#include "orvane/v1/orvane.pb.h"

#include <QString>

#include <memory>
#include <optional>

struct RecordListing
{
    std::shared_ptr<const orvane::v1::ListRecordsResponse> root;
    std::optional<QString> query;
};

#endif
