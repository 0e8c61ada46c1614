// The server tasks the workspace started: each one while it runs, with its
// last progress, then as a short notice of how it ended. Plain data in one
// application-wide state element that the running-work strip observes.
#ifndef ORVANE_FRONTEND_WORKSPACE_RUNNING_WORK_H
#define ORVANE_FRONTEND_WORKSPACE_RUNNING_WORK_H

#include "client/reply.h"
#include "orvane/v1/orvane.pb.h"
#include "state/provider.h"
#include "state/state_element.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ProviderContainer;

struct RunningTask
{
    enum State { Running, Cancelling, Done, Failed };

    int index = -1;        // the server's status index
    QString what;          // "SHA256 over 12,034 files", "Adding /data"
    QString name;          // what the notice opens with: "SHA256", "Added /data"
    qint64 files = -1;     // files a job covers; -1 when not known
    qint64 done = 0;
    std::optional<qint64> total;
    QString unit;          // "records" or "bytes"; empty before the first report
    QString current;
    qint64 startedMs = 0;  // monotonic milliseconds
    qint64 endedMs = 0;
    State state = Running;
    QString message;       // a failure's message, whole
    // A check that ended with its findings (a bag validated by a server that
    // sends them): its lines apart by weight.
    bool hasFindings = false;
    QStringList problems;
    QStringList warnings;
    // Which work this is, so that its success mends an earlier failure of the
    // same: the job's action, "commit TO", "validate BAG"; empty: none.
    QString work;
    QString summary;       // what the server said the task did, whole
    // Records a job could not do and went on past (its summary says which).
    qint64 failedRecords = 0;

    bool ended() const { return state == Done || state == Failed; }
    // A failure, the verdict of a check and a job that went past records it
    // could not do stay until the user dismisses them or the same work later
    // succeeds; any other notice of success goes by itself.
    bool keptUntilDismissed() const { return state == Failed || hasFindings || failedRecords > 0; }
    bool operator==(const RunningTask &) const = default;
};

// Texts for a task's row; `nowMs` on the same clock as startedMs.
namespace RunningTaskText {
// "1.2 GB of 3.4 GB", "12,034 records found"; empty before the first report.
QString amount(const RunningTask &task);
// "35.2 MB/s"; empty until there is enough behind it to mean something.
QString rate(const RunningTask &task, qint64 nowMs);
// "about 2 min left"; empty without a total or a rate.
QString remaining(const RunningTask &task, qint64 nowMs);
// "SHA256: 12,034 files in 41 s", then what the server said of it without
// the records it names ("· 998 succeeded, 2 failed; 3 changed their
// answer"), or the failure's first line; for a check with findings, its
// verdict after the name ("Bag /b: valid"). A summary of several lines is
// left to the details.
QString notice(const RunningTask &task);
// "valid", "valid, with 2 warnings" or "invalid: 3 problems".
QString verdict(const RunningTask &task);
// The records a job went past, as its summary opens ("998 succeeded, 2
// failed: ..."); 0 for any other summary.
qint64 failedRecordsIn(const QString &summary);
// The query that lists the records the job `action` could not do.
QString errorQuery(const QString &action);
// What a job is, given the files it covers (-1 when unknown).
QString jobName(const QString &action);
QString jobDescription(const QString &action, qint64 files);
} // namespace RunningTaskText

class RunningWork : public StateElement<QList<RunningTask>>
{
    Q_OBJECT

public:
    // How long a notice of success stays; a failure's stays until dismissed.
    static constexpr int successNoticeMs = 10000;

    static qint64 nowMs();

    // `work` names the work for the mending of earlier failures (see
    // RunningTask::work).
    void start(int index, const QString &what, const QString &name, qint64 files = -1,
               const QString &work = {});
    // A poll's answer while the task works.
    void report(int index, const orvane::v1::GetStatusResponse &status);
    // The last poll: its final status, or the transport's error. A success
    // dismisses the kept notices of the same work.
    void end(int index, const Reply<orvane::v1::GetStatusResponse> &reply);
    // Asks the server to stop the task; it ends when the server says so.
    void cancel(int index);
    void dismiss(int index);

    const RunningTask *find(int index) const;

private:
    template <typename Change>
    void change(int index, Change change);
    // Dismisses the kept notices of `success`'s work that ended before it.
    void mendEarlier(const RunningTask &success);
};

extern const Provider<RunningWork> runningWorkProvider;

// Follows the server task `index`, which RunningWork::start has listed, in the
// container's context: its progress while it works, then its ending, after
// which `done` gets the last status (or the transport's error).
void followRunningTask(ProviderContainer &container, int index,
                       std::function<void(const Reply<orvane::v1::GetStatusResponse> &)> done);

#endif
