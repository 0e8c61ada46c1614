// Test-only: an in-process OrvaneService on a free loopback port that records
// every request it receives and answers from a small script.
#ifndef ORVANE_FRONTEND_TESTS_FAKE_ORVANE_SERVICE_H
#define ORVANE_FRONTEND_TESTS_FAKE_ORVANE_SERVICE_H

#include "orvane/v1/orvane.grpc.pb.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace grpc {
class Server;
}

class FakeOrvaneService final : public orvane::v1::OrvaneService::Service
{
public:
    struct Call
    {
        std::string method;
        std::shared_ptr<const google::protobuf::Message> request;
    };

    // The task a test's barrier waits for: working at every other poll, and
    // left out of the record, so that a barrier changes no count a test reads.
    static constexpr int barrierTask = -1;

    // Script (set before the calls it concerns).
    void setListing(orvane::v1::GraphType graph, const orvane::v1::ListRecordsResponse &listing);
    void setRecord(const orvane::v1::GetRecordResponse &record);
    // Every task answers working for `polls` polls, then its final status.
    void setWorkingPolls(int polls);
    void setFinalStatus(orvane::v1::StatusType status, std::optional<std::string> message = {});
    // What every task's final answer carries as its findings; none: absent.
    void setFinalFindings(std::optional<orvane::v1::Findings> findings);
    void setShutdownSuccess(bool success);
    // What every task reports while working and at its end; a field left
    // unset is absent from the answers.
    struct Progress
    {
        std::optional<std::int64_t> done;
        std::optional<std::int64_t> total;
        std::optional<std::string> unit;
        std::optional<std::string> current;
    };
    void setProgress(const Progress &progress);
    // Prepared reports: the list with its digest, and each report's
    // features; a failing report answers UNAVAILABLE (the list fails
    // through setCallFailing).
    void setFeaturesAvailable(const orvane::v1::PreparedFeatureAvailableResponse &answer);
    void setFeatureCount(orvane::v1::ReportType report, const orvane::v1::PreparedFeatureCountResponse &answer);
    void setFeatureCountFailing(orvane::v1::ReportType report, bool failing);
    // The count CountRecords answers.
    void setCount(int count);
    // Answers every page listing (page 1 or more) from the request; without
    // one, pages are answered like any listing of their graph.
    using PageSource = std::function<orvane::v1::ListRecordsResponse(const orvane::v1::ListRecordsRequest &)>;
    void setPageSource(PageSource source);
    // A failing method (such as "CountRecords", "ListRecords", "GetRecord" or
    // "UpdateField") answers UNAVAILABLE, after recording the request.
    void setCallFailing(const std::string &method, bool failing);

    // What was received, in order.
    std::vector<Call> calls() const;
    std::vector<std::string> methods() const;
    int count(const std::string &method) const;
    template <typename T>
    std::vector<T> requests(const std::string &method) const
    {
        std::vector<T> found;
        for (const Call &call : calls()) {
            if (call.method == method)
                found.push_back(static_cast<const T &>(*call.request));
        }
        return found;
    }
    void clear();

    grpc::Status GetStatus(grpc::ServerContext *, const orvane::v1::GetStatusRequest *,
                           orvane::v1::GetStatusResponse *) override;
    grpc::Status PutFilePath(grpc::ServerContext *, const orvane::v1::PutFilePathRequest *,
                             orvane::v1::PutFilePathResponse *) override;
    grpc::Status PutJob(grpc::ServerContext *, const orvane::v1::PutJobRequest *,
                        orvane::v1::PutJobResponse *) override;
    grpc::Status CountRecords(grpc::ServerContext *, const orvane::v1::CountRecordsRequest *,
                              orvane::v1::CountRecordsResponse *) override;
    grpc::Status PreparedFeatureCount(grpc::ServerContext *,
                                      const orvane::v1::PreparedFeatureCountRequest *,
                                      orvane::v1::PreparedFeatureCountResponse *) override;
    grpc::Status PreparedFeatureAvailable(grpc::ServerContext *,
                                          const orvane::v1::PreparedFeatureAvailableRequest *,
                                          orvane::v1::PreparedFeatureAvailableResponse *) override;
    grpc::Status ListRecords(grpc::ServerContext *, const orvane::v1::ListRecordsRequest *,
                             orvane::v1::ListRecordsResponse *) override;
    grpc::Status GetRecord(grpc::ServerContext *, const orvane::v1::GetRecordRequest *,
                           orvane::v1::GetRecordResponse *) override;
    grpc::Status UpdateField(grpc::ServerContext *, const orvane::v1::UpdateFieldRequest *,
                             orvane::v1::UpdateFieldResponse *) override;
    grpc::Status LinkRecords(grpc::ServerContext *, const orvane::v1::LinkRecordsRequest *,
                             orvane::v1::LinkRecordsResponse *) override;
    grpc::Status UnlinkRecords(grpc::ServerContext *, const orvane::v1::UnlinkRecordsRequest *,
                               orvane::v1::UnlinkRecordsResponse *) override;
    grpc::Status EditGraph(grpc::ServerContext *, const orvane::v1::EditGraphRequest *,
                           orvane::v1::EditGraphResponse *) override;
    grpc::Status Shutdown(grpc::ServerContext *, const orvane::v1::ShutdownRequest *,
                          orvane::v1::ShutdownResponse *) override;
    // A task still working ends FAILED "cancelled" at its next poll, as the
    // server's do.
    grpc::Status CancelTask(grpc::ServerContext *, const orvane::v1::CancelTaskRequest *,
                            orvane::v1::CancelTaskResponse *) override;
    grpc::Status ValidateBag(grpc::ServerContext *, const orvane::v1::ValidateBagRequest *,
                             orvane::v1::ValidateBagResponse *) override;

private:
    template <typename T>
    void record(const char *method, const T &request);
    bool failing(const std::string &method) const;

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::map<int, orvane::v1::ListRecordsResponse> m_listings;
    orvane::v1::GetRecordResponse m_record;
    int m_workingPolls = 0;
    orvane::v1::StatusType m_finalStatus = orvane::v1::STATUS_TYPE_DONE;
    std::optional<std::string> m_finalMessage;
    std::optional<orvane::v1::Findings> m_finalFindings;
    bool m_shutdownSuccess = true;
    orvane::v1::PreparedFeatureAvailableResponse m_featuresAvailable;
    std::map<int, orvane::v1::PreparedFeatureCountResponse> m_featureCounts;
    std::set<int> m_failingFeatureCounts;
    int m_count = 0;
    PageSource m_pageSource;
    std::set<std::string> m_failingCalls;
    int m_nextTask = 0;
    std::map<int, int> m_polls;
    std::set<int> m_cancelled;
    Progress m_progress;
    int m_barrierPolls = 0;
};

// The fake, serving on 127.0.0.1 at a port the system picks.
class FakeServer
{
public:
    FakeServer();
    ~FakeServer();

    FakeOrvaneService &service() { return m_service; }
    QString target() const;
    // Stops serving; later calls fail as with no server.
    void stop();

private:
    FakeOrvaneService m_service;
    std::unique_ptr<grpc::Server> m_server;
    int m_port = 0;
};

#endif
