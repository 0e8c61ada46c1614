#include "client/orvane_service_client.h"

#include "orvane/v1/orvane.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_set>

namespace v1 = orvane::v1;
using Stub = v1::OrvaneService::Stub;

namespace {

// gRPC has no client-side limit on a connection's age; renewing the channel
// once it has served this long gives the same effect for the calls that follow.
constexpr std::chrono::seconds maxConnectionAge{3000};

// How long calls made while the server starts wait for it to listen.
constexpr std::chrono::seconds startupWait{30};

std::shared_ptr<grpc::Channel> makeChannel(const std::string &target)
{
    grpc::ChannelArguments args;
    // A whole listing of a large collection is far above the 4 MiB default.
    args.SetMaxReceiveMessageSize(-1);
    args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, 300 * 1000);
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 1000);
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 1000);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 120 * 1000);
    // The back-off factor (1.6) and jitter (0.2) are gRPC's own defaults.
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, INT_MAX);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20 * 1000);
    args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
    // Channels connect on their first call.
    return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
}

} // namespace

struct OrvaneServiceClient::Impl
{
    std::string target;
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<Stub> stub;
    std::optional<std::chrono::steady_clock::time_point> firstUse;
    std::string authorization; // the metadata value; empty for none
    // Set once a call has been answered: the server is up from then on.
    std::atomic<bool> answered{false};
    bool waitsAtStart = false;

    std::mutex mutex;
    std::condition_variable released;
    std::unordered_set<grpc::ClientContext *> inFlight; // guarded by mutex
    int calls = 0; // not yet destroyed, guarded by mutex

    std::shared_ptr<Stub> currentStub()
    {
        const auto now = std::chrono::steady_clock::now();
        if (!stub || (firstUse && now - *firstUse > maxConnectionAge)) {
            channel = makeChannel(target);
            stub = std::make_shared<Stub>(channel);
            firstUse.reset();
        }
        if (!firstUse)
            firstUse = now;
        return stub;
    }

    void track(grpc::ClientContext *context)
    {
        std::lock_guard lock(mutex);
        inFlight.insert(context);
        ++calls;
    }

    void untrack(grpc::ClientContext *context)
    {
        std::lock_guard lock(mutex);
        inFlight.erase(context);
    }

    void finished()
    {
        std::lock_guard lock(mutex);
        --calls;
        released.notify_all();
    }
};

OrvaneServiceClient::OrvaneServiceClient(QString target, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->target = target.toStdString();
}

OrvaneServiceClient::~OrvaneServiceClient()
{
    std::unique_lock lock(d->mutex);
    for (grpc::ClientContext *context : d->inFlight)
        context->TryCancel();
    d->released.wait(lock, [this] { return d->calls == 0; });
}

void OrvaneServiceClient::setToken(const QByteArray &token)
{
    d->authorization = token.isEmpty() ? std::string() : "Bearer " + token.toStdString();
}

void OrvaneServiceClient::setWaitsForServerAtStart(bool waits)
{
    d->waitsAtStart = waits;
}

QString OrvaneServiceClient::target() const
{
    return QString::fromStdString(d->target);
}

template <typename Request, typename Response, typename Start>
void OrvaneServiceClient::call(const Request &request, QObject *context,
                               Callback<Response> done, Start start)
{
    // A call's context is open to cancellation only while it exists; the
    // call counts as gone only once its context and its share of the channel
    // are destroyed too, which the transport does after the callback has
    // returned. A client torn down in between made gRPC drop a reference twice.
    struct Tracking // declared first, so destroyed last
    {
        Impl *owner;
        ~Tracking() { owner->finished(); }
    };
    struct Call
    {
        explicit Call(Impl *owner) : tracking{owner} { owner->track(&context); }
        ~Call() { tracking.owner->untrack(&context); }
        Tracking tracking;
        std::shared_ptr<Stub> stub; // the channel must outlive the call
        grpc::ClientContext context;
        Request request;
        Response response;
    };
    auto state = std::make_shared<Call>(d.get());
    state->stub = d->currentStub();
    state->request = request;
    if (!d->authorization.empty())
        state->context.AddMetadata("authorization", d->authorization);
    // The application starts the server and calls it at once; until the
    // server has answered a first time, calls wait for it to listen (bounded)
    // instead of failing, so the first listings are not lost. Shutdown never
    // waits: a window must close even when no server came up.
    if (d->waitsAtStart && !d->answered && !std::is_same_v<Request, v1::ShutdownRequest>) {
        state->context.set_wait_for_ready(true);
        state->context.set_deadline(std::chrono::system_clock::now() + startupWait);
    }
    QPointer<QObject> receiver(context);
    start(state->stub->async(), &state->context, &state->request, &state->response,
          [this, state, receiver, done = std::move(done)](grpc::Status status) {
              // Runs on a transport thread: hand the outcome to the GUI thread.
              if (status.ok())
                  d->answered = true;
              Reply<Response> reply =
                  status.ok()
                      ? Reply<Response>::success(
                            std::make_shared<const Response>(std::move(state->response)))
                      : Reply<Response>::failure(QString::fromStdString(status.error_message()));
              QMetaObject::invokeMethod(
                  this,
                  [receiver, done, reply] {
                      if (receiver)
                          done(reply);
                  },
                  Qt::QueuedConnection);
          });
}

#define ORVANE_CLIENT_OPERATION(operation, Method)                                            \
    void OrvaneServiceClient::operation(const v1::Method##Request &request, QObject *context, \
                                        Callback<v1::Method##Response> done)                  \
    {                                                                                         \
        call(request, context, std::move(done),                                               \
             [](auto *async, auto *ctx, auto *req, auto *resp, auto callback) {               \
                 async->Method(ctx, req, resp, std::move(callback));                          \
             });                                                                              \
    }

ORVANE_CLIENT_OPERATION(getStatus, GetStatus)
ORVANE_CLIENT_OPERATION(putFilePath, PutFilePath)
ORVANE_CLIENT_OPERATION(putJob, PutJob)
ORVANE_CLIENT_OPERATION(countRecords, CountRecords)
ORVANE_CLIENT_OPERATION(preparedFeatureCount, PreparedFeatureCount)
ORVANE_CLIENT_OPERATION(preparedFeatureAvailable, PreparedFeatureAvailable)
ORVANE_CLIENT_OPERATION(listRecords, ListRecords)
ORVANE_CLIENT_OPERATION(getRecord, GetRecord)
ORVANE_CLIENT_OPERATION(updateField, UpdateField)
ORVANE_CLIENT_OPERATION(linkRecords, LinkRecords)
ORVANE_CLIENT_OPERATION(unlinkRecords, UnlinkRecords)
ORVANE_CLIENT_OPERATION(editGraph, EditGraph)
ORVANE_CLIENT_OPERATION(shutdown, Shutdown)
ORVANE_CLIENT_OPERATION(cancelTask, CancelTask)
ORVANE_CLIENT_OPERATION(validateBag, ValidateBag)
ORVANE_CLIENT_OPERATION(saveWorkspaceCopy, SaveWorkspaceCopy)
ORVANE_CLIENT_OPERATION(getWorkspace, GetWorkspace)
ORVANE_CLIENT_OPERATION(getSignatureSet, GetSignatureSet)
ORVANE_CLIENT_OPERATION(checkSignatureFiles, CheckSignatureFiles)
ORVANE_CLIENT_OPERATION(getBagProfileRules, GetBagProfileRules)
ORVANE_CLIENT_OPERATION(importMetadata, ImportMetadata)
ORVANE_CLIENT_OPERATION(exportRecords, ExportRecords)
ORVANE_CLIENT_OPERATION(writeReport, WriteReport)

#undef ORVANE_CLIENT_OPERATION

void OrvaneServiceClient::waitForStatus(int index, QObject *context,
                                        Callback<v1::GetStatusResponse> done,
                                        Callback<v1::GetStatusResponse> progress)
{
    v1::GetStatusRequest request;
    request.set_status(index);
    getStatus(request, context,
              [this, index, context, done = std::move(done),
               progress = std::move(progress)](const Reply<v1::GetStatusResponse> &reply) {
                  if (reply.ok() && reply.value().status() == v1::STATUS_TYPE_WORKING) {
                      if (progress)
                          progress(reply);
                      // Only reached while context lives, so it may carry the timer.
                      QTimer::singleShot(20, context, [this, index, context, done, progress] {
                          waitForStatus(index, context, done, progress);
                      });
                      return;
                  }
                  done(reply);
              });
}
