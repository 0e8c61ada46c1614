// orvaneServiceServer: the implementation of the contract. Handlers are thin:
// each reads its request with the defaults for absent fields, calls the store
// or starts a task, and builds the answer. No handler answers an error status,
// except UNAUTHENTICATED to a caller its CallerCheck refuses, before it reads
// the request or changes anything, and, with a workspace, UNAVAILABLE to a
// change the workspace file cannot keep (a full disk), with the reason.
#ifndef ORVANE_SERVER_SERVER_H_
#define ORVANE_SERVER_SERVER_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/job.h"
#include "server/caller_check.h"
#include "server/status_table.h"
#include "store/store.h"
#include "store/workspace.h"
#include "orvane/v1/orvane.grpc.pb.h"

namespace orvane {

// Runs a job: an action keyword over the records a filter selects, reporting
// to `progress` and stopping when it is cancelled.
using JobFunc = std::function<Status(const std::string& action, const std::string& filter,
                                     Store& store, TaskProgress* progress, const JobScope& scope)>;

// Shutdown is served on the callback API so that the stop can begin exactly
// when its answer has been sent; every other method is a plain unary handler.
class orvaneServiceServer final
    : public v1::OrvaneService::WithCallbackMethod_Shutdown<v1::OrvaneService::Service> {
 public:
  // onShutdown is called once, after the first Shutdown answer has left.
  // `ingest_threads` is the threads an ingest may use (see AddPath).
  // With a workspace, every change is written to it before it is answered
  // (and refused, with the reason, while the file cannot be written), and
  // every task writes what is still pending before it ends.
  // `signatures` describes the signature set the jobs identify with; none
  // for the built-in one.
  orvaneServiceServer(Store& store, JobFunc job, std::function<void()> onShutdown,
                      CallerCheck callers = CallerCheck(), unsigned ingest_threads = 2,
                      Workspace* workspace = nullptr,
                      std::optional<v1::SignatureSet> signatures = std::nullopt);
  // Waits for the background tasks it started.
  ~orvaneServiceServer() override;

  grpc::Status GetStatus(grpc::ServerContext*, const v1::GetStatusRequest*,
                         v1::GetStatusResponse*) override;
  grpc::Status PutFilePath(grpc::ServerContext*, const v1::PutFilePathRequest*,
                           v1::PutFilePathResponse*) override;
  grpc::Status PutJob(grpc::ServerContext*, const v1::PutJobRequest*,
                      v1::PutJobResponse*) override;
  grpc::Status CountRecords(grpc::ServerContext*, const v1::CountRecordsRequest*,
                            v1::CountRecordsResponse*) override;
  grpc::Status TotalVolume(grpc::ServerContext*, const v1::TotalVolumeRequest*,
                           v1::TotalVolumeResponse*) override;
  grpc::Status CountFeatures(grpc::ServerContext*, const v1::CountFeaturesRequest*,
                             v1::CountFeaturesResponse*) override;
  grpc::Status PreparedFeatureCount(grpc::ServerContext*, const v1::PreparedFeatureCountRequest*,
                                    v1::PreparedFeatureCountResponse*) override;
  grpc::Status PreparedFeatureAvailable(grpc::ServerContext*,
                                        const v1::PreparedFeatureAvailableRequest*,
                                        v1::PreparedFeatureAvailableResponse*) override;
  grpc::Status ListRecords(grpc::ServerContext*, const v1::ListRecordsRequest*,
                           v1::ListRecordsResponse*) override;
  grpc::Status GetRecord(grpc::ServerContext*, const v1::GetRecordRequest*,
                         v1::GetRecordResponse*) override;
  grpc::Status PutRecord(grpc::ServerContext*, const v1::PutRecordRequest*,
                         v1::PutRecordResponse*) override;
  grpc::Status UpdateRecord(grpc::ServerContext*, const v1::UpdateRecordRequest*,
                            v1::UpdateRecordResponse*) override;
  grpc::Status UpdateField(grpc::ServerContext*, const v1::UpdateFieldRequest*,
                           v1::UpdateFieldResponse*) override;
  grpc::Status LinkRecords(grpc::ServerContext*, const v1::LinkRecordsRequest*,
                           v1::LinkRecordsResponse*) override;
  grpc::Status UnlinkRecords(grpc::ServerContext*, const v1::UnlinkRecordsRequest*,
                             v1::UnlinkRecordsResponse*) override;
  grpc::Status EditGraph(grpc::ServerContext*, const v1::EditGraphRequest*,
                         v1::EditGraphResponse*) override;
  grpc::Status CancelTask(grpc::ServerContext*, const v1::CancelTaskRequest*,
                          v1::CancelTaskResponse*) override;
  grpc::Status ValidateBag(grpc::ServerContext*, const v1::ValidateBagRequest*,
                           v1::ValidateBagResponse*) override;
  grpc::Status SaveWorkspaceCopy(grpc::ServerContext*, const v1::SaveWorkspaceCopyRequest*,
                                 v1::SaveWorkspaceCopyResponse*) override;
  grpc::Status GetWorkspace(grpc::ServerContext*, const v1::GetWorkspaceRequest*,
                            v1::GetWorkspaceResponse*) override;
  grpc::Status GetSignatureSet(grpc::ServerContext*, const v1::GetSignatureSetRequest*,
                               v1::GetSignatureSetResponse*) override;
  grpc::Status CheckSignatureFiles(grpc::ServerContext*, const v1::CheckSignatureFilesRequest*,
                                   v1::CheckSignatureFilesResponse*) override;
  grpc::Status ImportMetadata(grpc::ServerContext*, const v1::ImportMetadataRequest*,
                              v1::ImportMetadataResponse*) override;
  grpc::Status ExportRecords(grpc::ServerContext*, const v1::ExportRecordsRequest*,
                             v1::ExportRecordsResponse*) override;
  grpc::Status GetBagProfileRules(grpc::ServerContext*, const v1::GetBagProfileRulesRequest*,
                                  v1::GetBagProfileRulesResponse*) override;
  grpc::Status WriteReport(grpc::ServerContext*, const v1::WriteReportRequest*,
                           v1::WriteReportResponse*) override;
  grpc::ServerUnaryReactor* Shutdown(grpc::CallbackServerContext*, const v1::ShutdownRequest*,
                                     v1::ShutdownResponse*) override;

 private:
  // The one place that starts background work: registers a task, runs work on a
  // thread of its own and records its result. Answers the task's index.
  int32_t startTask(std::function<Status(TaskProgress*)> work);
  // Runs a task's work; with a workspace, refused while it cannot write,
  // and followed by a write of what the work left pending.
  Status RunKept(TaskProgress* progress, const std::function<Status(TaskProgress*)>& work);
  // Without a workspace, or while it writes: OK. Else the refusal of a
  // change, after one more try to write what is pending.
  grpc::Status BeforeChange();
  // Writes the change just made; the refusal when it cannot.
  grpc::Status AfterChange();
  // The workspace's reason why it cannot write, as the user reads it.
  std::string Unwritable(const Status& why) const;

  const CallerCheck callers_;
  Workspace* const workspace_;
  const unsigned ingest_threads_;
  // Described on first asking when it is the built-in set.
  std::once_flag signaturesOnce_;
  std::optional<v1::SignatureSet> signatures_;
  Store& store_;
  JobFunc job_;
  std::function<void()> onShutdown_;
  std::once_flag shutdownOnce_;
  StatusTable statuses_;

  std::mutex tasksMu_;
  std::condition_variable tasksDone_;
  int runningTasks_ = 0;  // guarded by tasksMu_
};

}  // namespace orvane

#endif  // ORVANE_SERVER_SERVER_H_
