// What an operation that ran a server task reports: whether it ended done, and
// the server's message (empty when it sent none).
#ifndef ORVANE_FRONTEND_CLIENT_JOB_RESULT_H
#define ORVANE_FRONTEND_CLIENT_JOB_RESULT_H

#include "orvane/v1/orvane.pb.h"
#include "text.h"

#include <QString>

struct JobResult
{
    bool done = false;
    QString message;
};

inline JobResult jobResultFrom(const orvane::v1::GetStatusResponse &status)
{
    return {status.status() == orvane::v1::STATUS_TYPE_DONE,
            readableMessage(status.message())};
}

#endif
