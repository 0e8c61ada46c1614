/*
 * Answers the gRPC calls on one shared record store. Each handler first lets callers_ check the
 * caller and goes no further when refused. Reads are answered within the call. Direct edits run
 * between BeforeChange and AfterChange, which tie them to the workspace file when there is one.
 * Long work goes to startTask, which runs it on a thread of its own and answers a status number at
 * once; the client follows it with GetStatus and may stop it with CancelTask. Shutdown fires the
 * stop callback only after its own answer is finished.
 */
#include "server/server.h"

#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "store/graph_edit.h"
#include "jobs/accession_report.h"
#include "store/reports.h"
#include "jobs/ingest.h"
#include "jobs/metadata_import.h"
#include "jobs/record_export.h"
#include "output/bag_validate.h"
#include "base/wire_text.h"
#include "identification/format_labels.h"
#include "server/bag_profile_rules.h"
#include "server/signature_sets.h"

namespace orvane {
namespace {

std::vector<int32_t> ids(const v1::Selection& selection) {
  return {selection.id().begin(), selection.id().end()};
}

// A template, so that it takes the field type of whichever request has a typs list. Order and
// duplicates are kept, and an empty field gives an empty vector.
template <typename Repeated>
std::vector<int32_t> types(const Repeated& typs) {
  return {typs.begin(), typs.end()};
}

// The request's page and query choose the mode: a page of 1 or more lists
// that page; without a page, or with page 0, a query prunes the graph; a
// negative page lists it whole, query or not, as it always has.
ListingMode ChooseListingMode(int32_t page, std::string_view query) {
  // The mode does not drop the query: page 2 with query "map" gives kPage, and ListRecords still
  // hands "map" to the store beside it. Page 0 with "map" gives kPruned, page -1 with "map" gives
  // kWhole.
  if (page > 0) return ListingMode::kPage;
  if (page == 0 && !query.empty()) return ListingMode::kPruned;
  return ListingMode::kWhole;
}

// Sends its one answer and then tells the server that the answer has left.
class ShutdownReactor : public grpc::ServerUnaryReactor {
 public:
  // The callback is stored in the initializer list, before Finish, because finishing is what leads
  // to OnDone and OnDone calls it.
  explicit ShutdownReactor(std::function<void()> afterAnswer)
      : afterAnswer_(std::move(afterAnswer)) {
    Finish(grpc::Status::OK);
  }
  // gRPC calls this last and once per reactor, for a call that was cancelled too, so the callback
  // runs even if the client has gone. The object must come from new, and nothing may touch it
  // after the delete; the callback is a member and so has to run first.
  void OnDone() override {
    afterAnswer_();
    delete this;
  }

 private:
  std::function<void()> afterAnswer_;
};

// The schema record keeps each checksum template's algorithm, which the
// desktop labels its groups with; a client of the contract compares the
// templates with their specified form, every value empty.
void unlabelTemplates(v1::GetRecordResponse* response) {
  // Looks only at the direct children of top-level checksum entries. The algorithm child itself
  // stays, with its value cleared, and only the response is altered, not the record in the store.
  for (v1::Metadata& top : *response->mutable_metadata()) {
    if (top.field().namespace_() != "orvane" || top.field().name() != "checksum") continue;
    for (v1::Metadata& child : *top.mutable_children()) {
      if (child.field().namespace_() == "orvane" && child.field().name() == "algorithm") {
        child.mutable_field()->clear_value();
      }
    }
  }
}

}  // namespace

// Keeps a reference to the store and a bare pointer to the workspace and owns neither, so both
// must outlive this object and its tasks. A null workspace means that records live in memory
// alone. Without signatures, the first GetSignatureSet fills them in.
orvaneServiceServer::orvaneServiceServer(Store& store, JobFunc job,
                                         std::function<void()> onShutdown, CallerCheck callers,
                                         unsigned ingest_threads, Workspace* workspace,
                                         std::optional<v1::SignatureSet> signatures)
    : callers_(std::move(callers)),
      workspace_(workspace),
      ingest_threads_(ingest_threads),
      signatures_(std::move(signatures)),
      store_(store),
      job_(std::move(job)),
      onShutdown_(std::move(onShutdown)) {}

// The task threads are detached and use this object's members, so destruction blocks until the
// last one has counted itself out. It does not cancel them: a long task holds it up for as long as
// it runs.
orvaneServiceServer::~orvaneServiceServer() {
  std::unique_lock<std::mutex> lock(tasksMu_);
  tasksDone_.wait(lock, [this] { return runningTasks_ == 0; });
}

// Runs a task's work so that its result also covers the workspace file. Without a workspace the
// work's own status is the result. With one, an earlier write failure must first be cleared by a
// flush, and another flush follows the work. startTask sends every task through here, whatever it
// does.
Status orvaneServiceServer::RunKept(TaskProgress* progress,
                                    const std::function<Status(TaskProgress*)>& work) {
  if (workspace_ == nullptr) return work(progress);
  // A task that would change records waits for a workspace that can keep them.
  if (!workspace_->WriteState().ok()) {
    // One flush is tried to clear the earlier failure. If that fails as well, the work is not
    // started and the task ends with the reason.
    if (Status s = workspace_->Flush(); !s.ok()) return Status::Error(Unwritable(s));
  }
  // The flush after this runs whether the work succeeded or not, because a task that failed or was
  // cancelled halfway may already have changed records.
  Status done = work(progress);
  // What the task changed since the last batch is written before it ends,
  // so that a task seen done is all in the file.
  if (Status s = workspace_->Flush(); !s.ok() && done.ok()) return Status::Error(Unwritable(s));
  // When both the work and the flush fail, the work's own error is the one reported; a flush error
  // replaces only a success.
  return done;
}

// Registers a task, starts its thread and returns the index without waiting. The work runs after
// the handler has returned, so it must own what it needs: handlers capture converted copies of the
// request's fields, since the request does not outlive the call.
int32_t orvaneServiceServer::startTask(std::function<Status(TaskProgress*)> work) {
  const StatusTable::Registered task = statuses_.Register();
  const int32_t index = task.index;
  {
    // Counted before the thread exists. If the thread counted itself in, the destructor could see
    // 0 and finish while a thread was about to use the members.
    std::lock_guard<std::mutex> lock(tasksMu_);
    ++runningTasks_;
  }
  // The lambda holds its own handle on the progress object, so the bare pointer given to the work
  // stays valid until the work returns.
  std::thread([this, index, progress = task.progress, work = std::move(work)] {
    // Finish comes after RunKept, so a client cannot see the task done before its changes are
    // flushed, and before the count goes down, because statuses_ is a member the destructor would
    // take away.
    statuses_.Finish(index, RunKept(progress.get(), work));
    // Notifying with the lock held keeps a waiting destructor from going on, and destroying
    // tasksDone_, before notify_all has returned.
    std::lock_guard<std::mutex> lock(tasksMu_);
    --runningTasks_;
    tasksDone_.notify_all();
  }).detach();
  return index;
}

// Needs a workspace: workspace_ is dereferenced without a check, so callers test it for null
// first. The text is not yet in wire form; whoever puts it in a response or status applies toWire.
std::string orvaneServiceServer::Unwritable(const Status& why) const {
  return "workspace \"" + workspace_->path() + "\" cannot be written: " + why.message();
}

// Called before an edit touches the store, so that a workspace known to be unwritable refuses the
// change instead of leaving it in memory only. Any other result than OK must end the handler.
grpc::Status orvaneServiceServer::BeforeChange() {
  if (workspace_ == nullptr || workspace_->WriteState().ok()) return grpc::Status::OK;
  // One more try to write what is pending, as a change would.
  return AfterChange();
}

// Flushes within the call, so that an OK answer to an edit means it was written, without waiting
// for the background writer's next batch. On failure the client gets UNAVAILABLE, but an edit
// already made in the store is not taken back here.
grpc::Status orvaneServiceServer::AfterChange() {
  if (workspace_ == nullptr) return grpc::Status::OK;
  if (Status s = workspace_->Flush(); !s.ok()) {
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, toWire(Unwritable(s)));
  }
  return grpc::Status::OK;
}

// Copies a snapshot of the task into the response. Total, unit, current item and message are set
// only when known, so a client can tell an unknown total from a total of 0.
grpc::Status orvaneServiceServer::GetStatus(grpc::ServerContext* context,
                                            const v1::GetStatusRequest* request,
                                            v1::GetStatusResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  StatusTable::Entry entry = statuses_.Get(request->status());
  response->set_status(entry.status);
  if (entry.message) response->set_message(toWire(*entry.message));
  if (entry.progress) {
    const TaskProgress::Snapshot& progress = *entry.progress;
    response->set_done(progress.done);
    if (progress.total) response->set_total(*progress.total);
    if (!progress.unit.empty()) response->set_unit(progress.unit);
    if (!progress.current.empty()) response->set_current(toWire(progress.current));
    // The summary belongs to success alone: a task that failed explains itself in the message.
    if (entry.status == v1::STATUS_TYPE_DONE && !progress.summary.empty()) {
      response->set_summary(toWire(progress.summary));
    }
    // Findings wait until the task has ended but do not depend on success. A bag found invalid
    // thus gives its report as the message and its problems and warnings here, with no summary.
    if (entry.status != v1::STATUS_TYPE_WORKING && progress.findings) {
      v1::Findings* findings = response->mutable_findings();
      for (const std::string& line : progress.findings->problems) findings->add_problems(toWire(line));
      for (const std::string& line : progress.findings->warnings) findings->add_warnings(toWire(line));
    }
  }
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::CancelTask(grpc::ServerContext* context,
                                             const v1::CancelTaskRequest* request,
                                             v1::CancelTaskResponse*) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // Only passes the request on and does not wait for the task to stop. The answer is OK either way
  // and does not say whether there was anything to cancel; GetStatus shows how the task ended.
  statuses_.Cancel(request->status());
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::PutFilePath(grpc::ServerContext* context,
                                              const v1::PutFilePathRequest* request,
                                              v1::PutFilePathResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  response->set_status(startTask([this, path = fromWire(request->path())](TaskProgress* progress) {
    // An empty path still gets a task and a status number, but the task ends at once without error
    // and adds nothing.
    return path.empty() ? Status() : AddPath(path, store_, progress, ingest_threads_);
  }));
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::PutJob(grpc::ServerContext* context,
                                         const v1::PutJobRequest* request,
                                         v1::PutJobResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  const JobScope scope{.kept_only = request->kept_only(), .keep_going = request->keep_going()};
  response->set_status(startTask([this, action = request->action(), filter = fromWire(request->query()),
                                  scope](TaskProgress* progress) {
    // Each PutJob starts its own thread and nothing here holds a second one back, so job_ may be
    // called several times at once and must allow for that, as must the store.
    return job_(action, filter, store_, progress, scope);
  }));
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::ValidateBag(grpc::ServerContext* context,
                                              const v1::ValidateBagRequest* request,
                                              v1::ValidateBagResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // Does not capture this: the check works on the bag's files and leaves the record store alone.
  response->set_status(startTask([path = fromWire(request->path()),
                                  fast = request->fast()](TaskProgress* progress) {
    // An empty path would otherwise be read as the server's working folder.
    if (path.empty()) return Status::Error("no bag given");
    const BagReport report = CheckBag(path, {.fast = fast, .progress = progress});
    // A cancelled check may not have looked at the whole bag, so its lists are not offered as
    // findings.
    if (!progress->cancelled()) progress->SetFindings({report.problems, report.warnings});
    std::string text = BagReportText(path, report);
    // Takes off one final line break, since the text becomes a status message or summary: "a\nb\n"
    // turns into "a\nb", and the inner break stays.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (report.outcome != BagReport::Outcome::kValid) return Status::Error(std::move(text));
    progress->SetSummary(text);
    return Status();
  }));
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::CountRecords(grpc::ServerContext* context,
                                               const v1::CountRecordsRequest* request,
                                               v1::CountRecordsResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  response->set_count(RecordCount(store_, request->id(), request->graph(),
                                  fromWire(request->query()), types(request->typs())));
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::TotalVolume(grpc::ServerContext* context,
                                              const v1::TotalVolumeRequest* request,
                                              v1::TotalVolumeResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // The namespace is spelled out because inside this method the plain name TotalVolume means the
  // method itself. ImportMetadata, ExportRecords and CheckSignatureFiles do the same for the same
  // reason.
  response->set_volume(
      orvane::TotalVolume(store_, request->id(), request->graph(), fromWire(request->query())));
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::CountFeatures(grpc::ServerContext* context,
                                                const v1::CountFeaturesRequest* request,
                                                v1::CountFeaturesResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // Kept optional so that a request without a feature reaches the store as a null pointer,
  // distinct from a feature path that was sent but is empty.
  std::optional<Path> feature;
  if (request->has_feature()) feature = pathFromProto(request->feature());
  *response = store_.FeatureReport(request->id(), request->graph(),
                                   feature ? &*feature : nullptr);
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::PreparedFeatureCount(
    grpc::ServerContext* context, const v1::PreparedFeatureCountRequest* request,
    v1::PreparedFeatureCountResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // Groups are given only when the client asks for them; a duplicates request without the flag
  // falls through to the store's ordinary report.
  if (request->report() == v1::REPORT_TYPE_DUPLICATES && request->duplicate_groups()) {
    *response = duplicateGroups(store_);
    return grpc::Status::OK;
  }
  *response = store_.Report(request->report());
  if (request->report() == v1::REPORT_TYPE_FILE_FORMAT) {
    for (auto& feature : *response->mutable_features()) {
      // The store's report supplies the value, and the label is looked up from it here. The value
      // is turned from wire form for the lookup and the label back into it for the answer.
      feature.set_label(toWire(identification::BuiltinFormatLabel(fromWire(feature.value()))));
    }
  }
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::PreparedFeatureAvailable(
    grpc::ServerContext* context, const v1::PreparedFeatureAvailableRequest* request,
    v1::PreparedFeatureAvailableResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  *response = store_.Reports(*request);
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::ListRecords(grpc::ServerContext* context,
                                              const v1::ListRecordsRequest* request,
                                              v1::ListRecordsResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  std::vector<Path> fields;
  fields.reserve(request->fields_size());
  for (const v1::FieldPath& path : request->fields()) fields.push_back(pathFromProto(path));
  const int32_t page = request->page();
  const std::string query = fromWire(request->query());
  std::optional<v1::ListRecordsResponse> listing =
      store_.ListRecords(request->id(), request->graph(), ChooseListingMode(page, query), page,
                         request->display(), query, types(request->typs()), fields);
  // Without a listing the response stays empty and the status is still OK. Swap hands over the
  // contents, which spares copying a long list.
  if (listing) response->Swap(&*listing);
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::GetRecord(grpc::ServerContext* context,
                                            const v1::GetRecordRequest* request,
                                            v1::GetRecordResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // An unknown id is no error: the response stays empty with status OK, so the client has to
  // recognise a missing record by that.
  if (std::optional<Record> record = store_.Get(request->id())) {
    recordToProto(*record, response);
    if (request->id() == kSchemaId && !request->labelled_templates()) unlabelTemplates(response);
  }
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::PutRecord(grpc::ServerContext* context,
                                            const v1::PutRecordRequest* request,
                                            v1::PutRecordResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  if (grpc::Status refused = BeforeChange(); !refused.ok()) return refused;
  // The id is set before the flush, but gRPC sends a response message only with an OK status. If
  // AfterChange fails, the client gets the error without the id, while the record is already in
  // the store.
  response->set_id(
      store_.PutChild(request->id(), recordFromProto(request->record()), request->graph()));
  return AfterChange();
}

grpc::Status orvaneServiceServer::UpdateRecord(grpc::ServerContext* context,
                                               const v1::UpdateRecordRequest* request,
                                               v1::UpdateRecordResponse*) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  if (grpc::Status refused = BeforeChange(); !refused.ok()) return refused;
  store_.UpdateRecord(request->id(), recordFromProto(request->record()));
  return AfterChange();
}

grpc::Status orvaneServiceServer::UpdateField(grpc::ServerContext* context,
                                              const v1::UpdateFieldRequest* request,
                                              v1::UpdateFieldResponse*) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  if (grpc::Status refused = BeforeChange(); !refused.ok()) return refused;
  // As in CountFeatures, a null pointer stands for a path that was not sent, so the store can tell
  // it from an empty one.
  std::optional<Path> path;
  if (request->has_path()) path = pathFromProto(request->path());
  store_.UpdateField(request->id(), path ? &*path : nullptr, request->overwrite(),
                     fieldFromProto(request->field()));
  return AfterChange();
}

grpc::Status orvaneServiceServer::LinkRecords(grpc::ServerContext* context,
                                              const v1::LinkRecordsRequest* request,
                                              v1::LinkRecordsResponse*) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  if (grpc::Status refused = BeforeChange(); !refused.ok()) return refused;
  store_.LinkRecords(request->graph(), request->origin(), request->id(), ids(request->records()),
                     request->shift());
  return AfterChange();
}

grpc::Status orvaneServiceServer::UnlinkRecords(grpc::ServerContext* context,
                                                const v1::UnlinkRecordsRequest* request,
                                                v1::UnlinkRecordsResponse*) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  if (grpc::Status refused = BeforeChange(); !refused.ok()) return refused;
  store_.UnlinkRecords(request->graph(), ids(request->records()));
  return AfterChange();
}

grpc::Status orvaneServiceServer::EditGraph(grpc::ServerContext* context,
                                            const v1::EditGraphRequest* request,
                                            v1::EditGraphResponse*) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  if (grpc::Status refused = BeforeChange(); !refused.ok()) return refused;
  // Flatten and the two moves work on the output graph whatever graph the request names; only the
  // new parent uses request->graph() and the list of records.
  switch (request->typ()) {
    case v1::EDIT_TYPE_FLATTEN:
      Flatten(store_, v1::GRAPH_TYPE_OUTPUT, request->id());
      break;
    case v1::EDIT_TYPE_MOVE_UP:
      store_.Up(v1::GRAPH_TYPE_OUTPUT, request->id());
      break;
    case v1::EDIT_TYPE_MOVE_DOWN:
      store_.Down(v1::GRAPH_TYPE_OUTPUT, request->id());
      break;
    case v1::EDIT_TYPE_NEW_PARENT:
      NewParent(store_, request->graph(), request->id(), ids(request->records()));
      break;
    // An edit type not listed here changes nothing, and the call still ends with AfterChange's
    // answer.
    default:
      break;
  }
  return AfterChange();
}

// Reports its failures in the response's error field with an OK status, so a client must look at
// that field and not only at the call's status. The copy is made within the call, not as a task.
grpc::Status orvaneServiceServer::SaveWorkspaceCopy(grpc::ServerContext* context,
                                                    const v1::SaveWorkspaceCopyRequest* request,
                                                    v1::SaveWorkspaceCopyResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  const std::string path = fromWire(request->path());
  if (workspace_ == nullptr) {
    response->set_error("this server keeps its records in memory alone: there is no workspace to copy");
  } else if (path.empty()) {
    response->set_error("no file given for the copy");
  } else if (Status s = workspace_->SaveCopy(path); !s.ok()) {
    response->set_error(toWire(s.message()));
  }
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::GetWorkspace(grpc::ServerContext* context,
                                               const v1::GetWorkspaceRequest*,
                                               v1::GetWorkspaceResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // Without a workspace both path and error stay unset, which is how a client recognises a server
  // that keeps records in memory.
  if (workspace_ != nullptr) {
    response->set_path(toWire(workspace_->path()));
    // Only reads the state of the last writing. Unlike BeforeChange, it does not try to flush, so
    // asking has no effect on the file.
    if (Status s = workspace_->WriteState(); !s.ok()) response->set_error(toWire(Unwritable(s)));
  }
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::GetSignatureSet(grpc::ServerContext* context,
                                                  const v1::GetSignatureSetRequest*,
                                                  v1::GetSignatureSetResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // The built-in description is made on the first request, and only if no set was given at
  // construction. Calls arriving meanwhile wait for it; afterwards signatures_ is only read here,
  // so the copy below needs no lock.
  std::call_once(signaturesOnce_, [this] {
    if (!signatures_) signatures_ = DescribeBuiltinSignatureSet();
  });
  *response->mutable_set() = *signatures_;
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::CheckSignatureFiles(grpc::ServerContext* context,
                                                      const v1::CheckSignatureFilesRequest* request,
                                                      v1::CheckSignatureFilesResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // Reading the files is the point: the caller names them as it names the
  // files it adds.
  *response = orvane::CheckSignatureFiles(identification::SignatureFiles{
      fromWire(request->signature_file()), fromWire(request->container_signature_file())});
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::ImportMetadata(grpc::ServerContext* context,
                                                 const v1::ImportMetadataRequest* request,
                                                 v1::ImportMetadataResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  // Built here rather than in the task, because the request is gone once the handler has returned.
  // The finished value is then moved into the lambda.
  ImportRequest import{.path = fromWire(request->path()),
                       .dry_run = request->dry_run(),
                       .encoding = request->encoding(),
                       .default_namespace = fromWire(request->namespace_()),
                       .findings_path = fromWire(request->findings_path())};
  response->set_status(startTask([this, import = std::move(import)](TaskProgress* progress) {
    return orvane::ImportMetadata(import, store_, progress);
  }));
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::ExportRecords(grpc::ServerContext* context,
                                                const v1::ExportRecordsRequest* request,
                                                v1::ExportRecordsResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  ExportRequest export_request{.path = fromWire(request->path()),
                               .format = request->format(),
                               .query = fromWire(request->query()),
                               .graph = request->graph()};
  response->set_status(startTask([this, export_request = std::move(export_request)](TaskProgress* progress) {
    return orvane::ExportRecords(export_request, store_, progress);
  }));
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::GetBagProfileRules(grpc::ServerContext* context,
                                                     const v1::GetBagProfileRulesRequest* request,
                                                     v1::GetBagProfileRulesResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  *response = BagProfileRules(fromWire(request->path()));
  return grpc::Status::OK;
}

grpc::Status orvaneServiceServer::WriteReport(grpc::ServerContext* context,
                                              const v1::WriteReportRequest* request,
                                              v1::WriteReportResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) return refused;
  response->set_status(startTask([this, path = fromWire(request->path())](TaskProgress* progress) {
    return WriteAccessionReport(path, store_, progress);
  }));
  return grpc::Status::OK;
}

// Uses the callback form, unlike the other handlers, because a reactor learns through OnDone when
// its call is over. RunServer stops the server with an immediate deadline, so asking for the stop
// any earlier could cancel this very answer.
grpc::ServerUnaryReactor* orvaneServiceServer::Shutdown(grpc::CallbackServerContext* context,
                                                        const v1::ShutdownRequest*,
                                                        v1::ShutdownResponse* response) {
  if (grpc::Status refused = callers_.Check(context); !refused.ok()) {
    // A refused caller gets the context's own reactor, which gRPC manages and which must not be
    // deleted here. The stop callback is not reached.
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(refused);
    return reactor;
  }
  // Must be set before the reactor is made, since its constructor already finishes the call.
  response->set_success(true);
  // Repeated or simultaneous Shutdown calls are each answered with success, but the flag lets
  // onShutdown_ run once. The lambda uses this object after the handler has returned, so the
  // service must outlive the reactor.
  return new ShutdownReactor([this] { std::call_once(shutdownOnce_, onShutdown_); });
}

}  // namespace orvane
