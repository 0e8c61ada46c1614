// The one client of the server. Every operation is asynchronous: it returns at
// once and later calls `done` on the GUI thread, unless `context` has been
// destroyed by then. Use from the GUI thread only.
#ifndef ORVANE_FRONTEND_CLIENT_ORVANE_SERVICE_CLIENT_H
#define ORVANE_FRONTEND_CLIENT_ORVANE_SERVICE_CLIENT_H

#include "client/reply.h"
#include "orvane/v1/orvane.pb.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class OrvaneServiceClient : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *defaultTarget = "localhost:51911";

    template <typename T>
    using Callback = std::function<void(const Reply<T> &)>;

    // `target` is host:port; tests pass their own server's.
    explicit OrvaneServiceClient(QString target = defaultTarget, QObject *parent = nullptr);
    // Cancels the calls still in flight and waits until the transport has
    // released them, so that no callback outlives the client.
    ~OrvaneServiceClient() override;

    QString target() const;

    // Sent with every call as the metadata "authorization: Bearer <token>",
    // which a server started with that token requires; empty sends none.
    void setToken(const QByteArray &token);

    // Whether calls made before the server has answered a first time wait
    // (bounded) for it to listen instead of failing at once: for a client
    // that has just started its server. Off unless set.
    void setWaitsForServerAtStart(bool waits);

    void getStatus(const orvane::v1::GetStatusRequest &request, QObject *context,
                   Callback<orvane::v1::GetStatusResponse> done);
    void putFilePath(const orvane::v1::PutFilePathRequest &request, QObject *context,
                     Callback<orvane::v1::PutFilePathResponse> done);
    void putJob(const orvane::v1::PutJobRequest &request, QObject *context,
                Callback<orvane::v1::PutJobResponse> done);
    void countRecords(const orvane::v1::CountRecordsRequest &request, QObject *context,
                      Callback<orvane::v1::CountRecordsResponse> done);
    void preparedFeatureCount(const orvane::v1::PreparedFeatureCountRequest &request,
                              QObject *context,
                              Callback<orvane::v1::PreparedFeatureCountResponse> done);
    void preparedFeatureAvailable(const orvane::v1::PreparedFeatureAvailableRequest &request,
                                  QObject *context,
                                  Callback<orvane::v1::PreparedFeatureAvailableResponse> done);
    void listRecords(const orvane::v1::ListRecordsRequest &request, QObject *context,
                     Callback<orvane::v1::ListRecordsResponse> done);
    void getRecord(const orvane::v1::GetRecordRequest &request, QObject *context,
                   Callback<orvane::v1::GetRecordResponse> done);
    void updateField(const orvane::v1::UpdateFieldRequest &request, QObject *context,
                     Callback<orvane::v1::UpdateFieldResponse> done);
    void linkRecords(const orvane::v1::LinkRecordsRequest &request, QObject *context,
                     Callback<orvane::v1::LinkRecordsResponse> done);
    void unlinkRecords(const orvane::v1::UnlinkRecordsRequest &request, QObject *context,
                       Callback<orvane::v1::UnlinkRecordsResponse> done);
    void editGraph(const orvane::v1::EditGraphRequest &request, QObject *context,
                   Callback<orvane::v1::EditGraphResponse> done);
    void shutdown(const orvane::v1::ShutdownRequest &request, QObject *context,
                  Callback<orvane::v1::ShutdownResponse> done);
    void cancelTask(const orvane::v1::CancelTaskRequest &request, QObject *context,
                    Callback<orvane::v1::CancelTaskResponse> done);
    void validateBag(const orvane::v1::ValidateBagRequest &request, QObject *context,
                     Callback<orvane::v1::ValidateBagResponse> done);
    void saveWorkspaceCopy(const orvane::v1::SaveWorkspaceCopyRequest &request, QObject *context,
                           Callback<orvane::v1::SaveWorkspaceCopyResponse> done);
    void getWorkspace(const orvane::v1::GetWorkspaceRequest &request, QObject *context,
                      Callback<orvane::v1::GetWorkspaceResponse> done);
    void getSignatureSet(const orvane::v1::GetSignatureSetRequest &request, QObject *context,
                         Callback<orvane::v1::GetSignatureSetResponse> done);
    void checkSignatureFiles(const orvane::v1::CheckSignatureFilesRequest &request, QObject *context,
                             Callback<orvane::v1::CheckSignatureFilesResponse> done);
    void getBagProfileRules(const orvane::v1::GetBagProfileRulesRequest &request, QObject *context,
                            Callback<orvane::v1::GetBagProfileRulesResponse> done);
    void importMetadata(const orvane::v1::ImportMetadataRequest &request, QObject *context,
                        Callback<orvane::v1::ImportMetadataResponse> done);
    void exportRecords(const orvane::v1::ExportRecordsRequest &request, QObject *context,
                       Callback<orvane::v1::ExportRecordsResponse> done);
    void writeReport(const orvane::v1::WriteReportRequest &request, QObject *context,
                     Callback<orvane::v1::WriteReportResponse> done);

    // Polls the task `index` every 20 ms until the server no longer reports it
    // working, then completes with that last status; a failed poll ends the wait.
    // `progress`, when set, sees every answer that still reports it working.
    void waitForStatus(int index, QObject *context, Callback<orvane::v1::GetStatusResponse> done,
                       Callback<orvane::v1::GetStatusResponse> progress = {});

private:
    struct Impl;
    template <typename Request, typename Response, typename Start>
    void call(const Request &request, QObject *context, Callback<Response> done, Start start);

    std::unique_ptr<Impl> d;
};

#endif
