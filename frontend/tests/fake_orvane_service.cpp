#include "tests/fake_orvane_service.h"

#include <grpcpp/grpcpp.h>

namespace v1 = orvane::v1;

template <typename T>
void FakeOrvaneService::record(const char *method, const T &request)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back({method, std::make_shared<T>(request)});
}

void FakeOrvaneService::setListing(v1::GraphType graph, const v1::ListRecordsResponse &listing)
{
    std::lock_guard lock(m_mutex);
    m_listings[graph] = listing;
}

void FakeOrvaneService::setRecord(const v1::GetRecordResponse &record)
{
    std::lock_guard lock(m_mutex);
    m_record = record;
}

void FakeOrvaneService::setWorkingPolls(int polls)
{
    std::lock_guard lock(m_mutex);
    m_workingPolls = polls;
}

void FakeOrvaneService::setFinalStatus(v1::StatusType status, std::optional<std::string> message)
{
    std::lock_guard lock(m_mutex);
    m_finalStatus = status;
    m_finalMessage = std::move(message);
}

void FakeOrvaneService::setFinalFindings(std::optional<v1::Findings> findings)
{
    std::lock_guard lock(m_mutex);
    m_finalFindings = std::move(findings);
}

void FakeOrvaneService::setShutdownSuccess(bool success)
{
    std::lock_guard lock(m_mutex);
    m_shutdownSuccess = success;
}

void FakeOrvaneService::setProgress(const Progress &progress)
{
    std::lock_guard lock(m_mutex);
    m_progress = progress;
}

void FakeOrvaneService::setFeaturesAvailable(const v1::PreparedFeatureAvailableResponse &answer)
{
    std::lock_guard lock(m_mutex);
    m_featuresAvailable = answer;
}

void FakeOrvaneService::setFeatureCount(v1::ReportType report, const v1::PreparedFeatureCountResponse &answer)
{
    std::lock_guard lock(m_mutex);
    m_featureCounts[report] = answer;
}

void FakeOrvaneService::setFeatureCountFailing(v1::ReportType report, bool failing)
{
    std::lock_guard lock(m_mutex);
    if (failing)
        m_failingFeatureCounts.insert(report);
    else
        m_failingFeatureCounts.erase(report);
}

void FakeOrvaneService::setCount(int count)
{
    std::lock_guard lock(m_mutex);
    m_count = count;
}

void FakeOrvaneService::setPageSource(PageSource source)
{
    std::lock_guard lock(m_mutex);
    m_pageSource = std::move(source);
}

void FakeOrvaneService::setCallFailing(const std::string &method, bool failing)
{
    std::lock_guard lock(m_mutex);
    if (failing)
        m_failingCalls.insert(method);
    else
        m_failingCalls.erase(method);
}

bool FakeOrvaneService::failing(const std::string &method) const
{
    std::lock_guard lock(m_mutex);
    return m_failingCalls.count(method) > 0;
}

std::vector<FakeOrvaneService::Call> FakeOrvaneService::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> FakeOrvaneService::methods() const
{
    std::vector<std::string> names;
    for (const Call &call : calls())
        names.push_back(call.method);
    return names;
}

int FakeOrvaneService::count(const std::string &method) const
{
    int found = 0;
    for (const Call &call : calls())
        found += call.method == method;
    return found;
}

void FakeOrvaneService::clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

grpc::Status FakeOrvaneService::GetStatus(grpc::ServerContext *, const v1::GetStatusRequest *request,
                                          v1::GetStatusResponse *response)
{
    if (request->status() == barrierTask) {
        std::lock_guard lock(m_mutex);
        response->set_status(m_barrierPolls++ % 2 == 0 ? v1::STATUS_TYPE_WORKING : v1::STATUS_TYPE_DONE);
        return grpc::Status::OK;
    }
    record("GetStatus", *request);
    std::lock_guard lock(m_mutex);
    if (request->status() >= m_nextTask) {
        response->set_status(v1::STATUS_TYPE_UNSPECIFIED);
        return grpc::Status::OK;
    }
    if (m_progress.done)
        response->set_done(*m_progress.done);
    if (m_progress.total)
        response->set_total(*m_progress.total);
    if (m_progress.unit)
        response->set_unit(*m_progress.unit);
    if (m_progress.current)
        response->set_current(*m_progress.current);
    const int polls = m_polls[request->status()]++;
    if (m_cancelled.count(request->status())) {
        response->set_status(v1::STATUS_TYPE_FAILED);
        response->set_message("cancelled");
        return grpc::Status::OK;
    }
    if (polls < m_workingPolls) {
        response->set_status(v1::STATUS_TYPE_WORKING);
        return grpc::Status::OK;
    }
    response->set_status(m_finalStatus);
    if (m_finalMessage)
        response->set_message(*m_finalMessage);
    if (m_finalFindings)
        *response->mutable_findings() = *m_finalFindings;
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::PutFilePath(grpc::ServerContext *, const v1::PutFilePathRequest *request,
                                            v1::PutFilePathResponse *response)
{
    record("PutFilePath", *request);
    std::lock_guard lock(m_mutex);
    response->set_status(m_nextTask++);
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::PutJob(grpc::ServerContext *, const v1::PutJobRequest *request,
                                       v1::PutJobResponse *response)
{
    record("PutJob", *request);
    std::lock_guard lock(m_mutex);
    response->set_status(m_nextTask++);
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::ValidateBag(grpc::ServerContext *, const v1::ValidateBagRequest *request,
                                            v1::ValidateBagResponse *response)
{
    record("ValidateBag", *request);
    std::lock_guard lock(m_mutex);
    response->set_status(m_nextTask++);
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::CountRecords(grpc::ServerContext *, const v1::CountRecordsRequest *request,
                                             v1::CountRecordsResponse *response)
{
    record("CountRecords", *request);
    if (failing("CountRecords"))
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "counting failing as scripted");
    std::lock_guard lock(m_mutex);
    response->set_count(m_count);
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::PreparedFeatureCount(grpc::ServerContext *,
                                                     const v1::PreparedFeatureCountRequest *request,
                                                     v1::PreparedFeatureCountResponse *response)
{
    record("PreparedFeatureCount", *request);
    std::lock_guard lock(m_mutex);
    if (m_failingFeatureCounts.count(request->report()))
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "report failing as scripted");
    const auto found = m_featureCounts.find(request->report());
    if (found != m_featureCounts.end())
        *response = found->second;
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::PreparedFeatureAvailable(grpc::ServerContext *,
                                                         const v1::PreparedFeatureAvailableRequest *request,
                                                         v1::PreparedFeatureAvailableResponse *response)
{
    record("PreparedFeatureAvailable", *request);
    if (failing("PreparedFeatureAvailable"))
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "reports failing as scripted");
    std::lock_guard lock(m_mutex);
    *response = m_featuresAvailable;
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::ListRecords(grpc::ServerContext *, const v1::ListRecordsRequest *request,
                                            v1::ListRecordsResponse *response)
{
    record("ListRecords", *request);
    if (failing("ListRecords"))
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "listing failing as scripted");
    if (request->page() > 0) {
        // Generated outside the lock: a source may take its time.
        const PageSource source = [this] {
            std::lock_guard lock(m_mutex);
            return m_pageSource;
        }();
        if (source) {
            *response = source(*request);
            return grpc::Status::OK;
        }
    }
    std::lock_guard lock(m_mutex);
    const auto found = m_listings.find(request->graph());
    if (found != m_listings.end())
        *response = found->second;
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::GetRecord(grpc::ServerContext *, const v1::GetRecordRequest *request,
                                          v1::GetRecordResponse *response)
{
    record("GetRecord", *request);
    if (failing("GetRecord"))
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "record failing as scripted");
    std::lock_guard lock(m_mutex);
    *response = m_record;
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::UpdateField(grpc::ServerContext *, const v1::UpdateFieldRequest *request,
                                            v1::UpdateFieldResponse *)
{
    record("UpdateField", *request);
    if (failing("UpdateField"))
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "update failing as scripted");
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::LinkRecords(grpc::ServerContext *, const v1::LinkRecordsRequest *request,
                                            v1::LinkRecordsResponse *)
{
    record("LinkRecords", *request);
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::UnlinkRecords(grpc::ServerContext *, const v1::UnlinkRecordsRequest *request,
                                              v1::UnlinkRecordsResponse *)
{
    record("UnlinkRecords", *request);
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::EditGraph(grpc::ServerContext *, const v1::EditGraphRequest *request,
                                          v1::EditGraphResponse *)
{
    record("EditGraph", *request);
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::Shutdown(grpc::ServerContext *, const v1::ShutdownRequest *request,
                                         v1::ShutdownResponse *response)
{
    record("Shutdown", *request);
    std::lock_guard lock(m_mutex);
    response->set_success(m_shutdownSuccess);
    return grpc::Status::OK;
}

grpc::Status FakeOrvaneService::CancelTask(grpc::ServerContext *, const v1::CancelTaskRequest *request,
                                           v1::CancelTaskResponse *)
{
    record("CancelTask", *request);
    std::lock_guard lock(m_mutex);
    const auto polled = m_polls.find(request->status());
    const bool working = request->status() >= 0 && request->status() < m_nextTask
                         && (polled == m_polls.end() || polled->second < m_workingPolls);
    if (working)
        m_cancelled.insert(request->status());
    return grpc::Status::OK;
}

FakeServer::FakeServer()
{
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_port);
    builder.RegisterService(&m_service);
    m_server = builder.BuildAndStart();
}

FakeServer::~FakeServer()
{
    stop();
}

QString FakeServer::target() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

void FakeServer::stop()
{
    if (m_server) {
        m_server->Shutdown(std::chrono::system_clock::now());
        m_server->Wait();
        m_server.reset();
    }
}
