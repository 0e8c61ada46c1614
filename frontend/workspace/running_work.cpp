/*
 * Keeps the list of long-running tasks from their start until they are dismissed, and words their
 * progress and outcome. A task enters through start(); followRunningTask() then waits on the
 * client and passes each progress reply to report() and the last one to end(). The tasks live in
 * one state value, which is changed by copying the list, editing the copy and setting it.
 * Finishing a task can also clear earlier entries for the same work and set a timer for its own
 * dismissal. The RunningTaskText functions compute from what they are given and change no state.
 */
#include "workspace/running_work.h"

#include "checksum/algorithms.h"
#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "text.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

namespace v1 = orvane::v1;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RunningWork", text);
}

QString count(qint64 value)
{
    return QLocale().toString(value);
}

// Bytes are scaled in powers of 1000 with one decimal, so 1500 reads "1.5 kB" in an English
// locale; other units follow the grouped number as they are.
QString quantity(qint64 value, const QString &unit)
{
    if (unit == QLatin1String("bytes"))
        return QLocale().formattedDataSize(value, 1, QLocale::DataSizeSIFormat);
    return QStringLiteral("%1 %2").arg(count(value), unit);
}

QString duration(qint64 ms)
{
    // Rounded to the nearest second before the form is chosen: 1499 ms gives "1 s", 1500 ms "2 s",
    // and 59600 ms becomes 60 seconds and so "1 min 0 s".
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 60)
        return tr("%1 s").arg(seconds);
    if (seconds < 3600)
        return tr("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    // Seconds are dropped from here on: 3725 s gives 1 h, and the remaining 125 s give 2 min.
    return tr("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

// Below this, a rate says more about the start-up than about the work.
constexpr qint64 minimumRateMs = 1000;

} // namespace

QString RunningTaskText::amount(const RunningTask &task)
{
    if (task.unit.isEmpty())
        return {};
    // Without a total the work is still being discovered, so the text gives just the count so far.
    if (!task.total)
        return tr("%1 found").arg(quantity(task.done, task.unit));
    // Each byte figure is scaled on its own and needs its own unit, as in "1.5 MB of 2.0 GB";
    // other units are named once, after the total.
    if (task.unit == QLatin1String("bytes"))
        return tr("%1 of %2").arg(quantity(task.done, task.unit), quantity(*task.total, task.unit));
    return tr("%1 of %2").arg(count(task.done), quantity(*task.total, task.unit));
}

QString RunningTaskText::rate(const RunningTask &task, qint64 nowMs)
{
    const qint64 elapsed = nowMs - task.startedMs;
    if (task.unit.isEmpty() || task.done <= 0 || elapsed < minimumRateMs)
        return {};
    // The average since the start, rounded down: 4500 done in 1500 ms is 3000 per second. The
    // minimum elapsed time tested above also rules out a division by zero.
    const qint64 perSecond = task.done * 1000 / elapsed;
    return tr("%1/s").arg(quantity(perSecond, task.unit));
}

QString RunningTaskText::remaining(const RunningTask &task, qint64 nowMs)
{
    const qint64 elapsed = nowMs - task.startedMs;
    if (!task.total || task.done <= 0 || elapsed < minimumRateMs || *task.total < task.done)
        return {};
    // Assumes the rest goes at the average pace so far: 25 of 100 done in 10000 ms leaves 75 *
    // 10000 / 25 = 30000 ms, "about 30 s left". The test above keeps `done` from being zero and
    // the difference from being negative.
    const qint64 left = (*task.total - task.done) * elapsed / task.done;
    return tr("about %1 left").arg(duration(left));
}

QString RunningTaskText::verdict(const RunningTask &task)
{
    const qsizetype problems = task.problems.size();
    const qsizetype warnings = task.warnings.size();
    // Problems decide the verdict; warnings are mentioned if there are no problems.
    if (problems == 1)
        return tr("invalid: 1 problem");
    if (problems > 1)
        return tr("invalid: %1 problems").arg(count(problems));
    if (warnings == 1)
        return tr("valid, with 1 warning");
    if (warnings > 1)
        return tr("valid, with %1 warnings").arg(count(warnings));
    return tr("valid");
}

QString RunningTaskText::notice(const RunningTask &task)
{
    // Findings come before the state, so a check that found problems reads as invalid even when
    // its task counts as failed.
    if (task.hasFindings)
        return tr("%1: %2").arg(task.name, verdict(task));
    if (task.state == RunningTask::Failed) {
        if (task.message == QLatin1String("cancelled"))
            return tr("%1: cancelled").arg(task.name);
        const QString firstLine = task.message.section(QLatin1Char('\n'), 0, 0);
        return tr("%1 failed: %2").arg(task.name, firstLine.isEmpty() ? tr("no reason given") : firstLine);
    }
    QString what;
    // A negative `files` means that no file count is known; the task's own amount stands in, with
    // the total preferred over the count done.
    if (task.files >= 0)
        what = tr("%1 files").arg(count(task.files));
    else if (!task.unit.isEmpty())
        what = quantity(task.total.value_or(task.done), task.unit);
    const QString took = duration(task.endedMs - task.startedMs);
    QString text = what.isEmpty() ? tr("%1: done in %2").arg(task.name, took)
                                  : tr("%1: %2 in %3").arg(task.name, what, took);
    // A summary of several lines (an import's counts and findings) does not
    // fit a line: it is read whole from the details.
    if (task.summary.contains(QLatin1Char('\n')))
        return text;
    // The records a summary names (failures, changed answers) are for the
    // tooltip and the details: the line says how many.
    QStringList parts;
    // Each part is cut at its first ": ", so "40 succeeded, 2 failed: a, b; 1 changed: c" becomes
    // "40 succeeded, 2 failed; 1 changed".
    for (const QString &part : task.summary.section(QLatin1Char('\n'), 0, 0).split(QStringLiteral("; ")))
        parts.append(part.section(QStringLiteral(": "), 0, 0));
    const QString said = parts.join(QStringLiteral("; "));
    if (!said.isEmpty())
        text += QStringLiteral(" \u00B7 ") + said;
    return text;
}

qint64 RunningTaskText::failedRecordsIn(const QString &summary)
{
    // Tied to the start of the summary and its exact wording: "40 succeeded, 2 failed" gives 2,
    // and a summary of another form gives 0.
    static const QRegularExpression counts(QStringLiteral("^\\d+ succeeded, (\\d+) failed"));
    const QRegularExpressionMatch match = counts.match(summary);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

QString RunningTaskText::errorQuery(const QString &action)
{
    return QStringLiteral("Error=") + action;
}

QString RunningTaskText::jobName(const QString &action)
{
    // "md5,sha256": one job reading each file once for every digest listed.
    const QStringList keywords = action.split(QLatin1Char(','));
    QStringList labels;
    for (const QString &keyword : keywords) {
        for (const orvane::checksum::Algorithm &algorithm : orvane::checksum::kAlgorithms) {
            if (toQString(algorithm.keyword) == keyword)
                labels.append(toQString(algorithm.label));
        }
    }
    // Labels are used if every keyword was found. With one unknown keyword the counts differ, and
    // the action falls through to the names below or is returned unchanged.
    if (!labels.isEmpty() && labels.size() == keywords.size())
        return labels.join(QStringLiteral(" + "));
    if (action == QLatin1String("sondrel"))
        return tr("Identification");
    if (action == QLatin1String("sondrel-z"))
        return tr("Identification inside archives");
    // The version is whatever follows the four letters: "uuid7" gives "UUIDv7".
    if (action.startsWith(QLatin1String("uuid")))
        return tr("UUIDv%1").arg(action.mid(4));
    if (action == QLatin1String("commit"))
        return tr("Commit");
    if (action == QLatin1String("bagit"))
        return tr("Bagit");
    return action;
}

QString RunningTaskText::jobDescription(const QString &action, qint64 files)
{
    if (files < 0)
        return jobName(action);
    return tr("%1 over %2 files").arg(jobName(action), count(files));
}

qint64 RunningWork::nowMs()
{
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set, so differences stay right; a
    // single value says nothing about the time of day.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The pointer leads into the current list and must not be used once set() has replaced that list.
const RunningTask *RunningWork::find(int index) const
{
    for (const RunningTask &task : value()) {
        if (task.index == index)
            return &task;
    }
    return nullptr;
}

// Applies `change` to the task with this index and publishes the new list. An unknown index
// changes nothing and sets nothing, so a reply for a task that is not in the list has no effect.
template <typename Change>
void RunningWork::change(int index, Change change)
{
    QList<RunningTask> tasks = value();
    for (RunningTask &task : tasks) {
        if (task.index == index) {
            change(task);
            set(std::move(tasks));
            // The list has been moved away, so the loop must not go on over it.
            return;
        }
    }
}

// Has to come before the first reply for `index`, since report() and end() do not add a missing
// task. `work` ties together attempts at the same work for mendEarlier(); when empty, success
// clears no earlier entries.
void RunningWork::start(int index, const QString &what, const QString &name, qint64 files,
                        const QString &work)
{
    QList<RunningTask> tasks = value();
    RunningTask task;
    task.index = index;
    task.what = what;
    task.name = name;
    task.files = files;
    task.work = work;
    task.startedMs = nowMs();
    tasks.append(task);
    set(std::move(tasks));
}

namespace {

void takeProgress(RunningTask &task, const v1::GetStatusResponse &status)
{
    // A count or unit missing from a reply keeps its last value, whereas a missing total or
    // current item is cleared, so the text goes back to the form without a total.
    if (status.has_done())
        task.done = status.done();
    if (status.has_total())
        task.total = status.total();
    else
        task.total.reset();
    if (status.has_unit())
        task.unit = QString::fromStdString(status.unit());
    task.current = status.has_current() ? readableText(status.current()) : QString();
}

} // namespace

void RunningWork::report(int index, const v1::GetStatusResponse &status)
{
    change(index, [&status](RunningTask &task) { takeProgress(task, status); });
}

void RunningWork::end(int index, const Reply<v1::GetStatusResponse> &reply)
{
    bool done = false;
    change(index, [&reply, &done](RunningTask &task) {
        task.endedMs = nowMs();
        task.current.clear();
        // The call itself failed, so there is no status to take over; the progress of the last
        // report stays.
        if (!reply.ok()) {
            task.state = RunningTask::Failed;
            task.message = reply.error();
            return;
        }
        takeProgress(task, reply.value());
        // Cleared again because takeProgress() may just have filled it from the final reply.
        task.current.clear();
        // Whatever final status is not DONE counts as a failure, cancellation included.
        done = reply.value().status() == v1::STATUS_TYPE_DONE;
        task.state = done ? RunningTask::Done : RunningTask::Failed;
        task.message = readableMessage(reply.value().message());
        if (reply.value().has_findings()) {
            task.hasFindings = true;
            for (const std::string &line : reply.value().findings().problems())
                task.problems.append(readableText(line));
            for (const std::string &line : reply.value().findings().warnings())
                task.warnings.append(readableText(line));
        }
        task.summary = readableMessage(reply.value().summary());
        if (done)
            task.failedRecords = RunningTaskText::failedRecordsIn(task.summary);
    });
    const RunningTask *found = find(index);
    if (!found)
        return;
    // A copy, because mendEarlier() may replace the list that `found` points into.
    const RunningTask ended = *found;
    if (done && !ended.work.isEmpty())
        mendEarlier(ended);
    // The timer is bound to this object and holds the index alone, so it does not fire after the
    // object is gone, and does no harm if the task was dismissed by hand before.
    if (!ended.keptUntilDismissed())
        QTimer::singleShot(successNoticeMs, this, [this, index] { dismiss(index); });
}

void RunningWork::mendEarlier(const RunningTask &success)
{
    QList<RunningTask> tasks = value();
    const qsizetype before = tasks.size();
    // Drops ended entries that were waiting to be dismissed, for the same work, now that it has
    // succeeded. The successful task itself is spared, as it may be of the kept sort too.
    tasks.removeIf([&success](const RunningTask &task) {
        return task.index != success.index && task.ended() && task.keptUntilDismissed()
               && task.work == success.work;
    });
    if (tasks.size() != before)
        set(std::move(tasks));
}

void RunningWork::cancel(int index)
{
    const RunningTask *task = find(index);
    // A task already cancelling or ended is left alone, so a second press sends no second request.
    if (!task || task->state != RunningTask::Running)
        return;
    // Shown as cancelling before the request goes out; end() later replaces this state with the
    // real outcome, which may still be success.
    change(index, [](RunningTask &task) { task.state = RunningTask::Cancelling; });
    v1::CancelTaskRequest request;
    request.set_status(index);
    container().client().cancelTask(request, this, [](const Reply<v1::CancelTaskResponse> &) {
        // The task's own polls report how it ended.
    });
}

void RunningWork::dismiss(int index)
{
    QList<RunningTask> tasks = value();
    // A task that has not ended stays in the list, whoever asks.
    tasks.removeIf([index](const RunningTask &task) { return task.index == index && task.ended(); });
    set(std::move(tasks));
}

const Provider<RunningWork> runningWorkProvider(
    QStringLiteral("runningWorkProvider"), Lifetime::Application, [] { return new RunningWork; });

void followRunningTask(ProviderContainer &container, int index,
                       std::function<void(const Reply<v1::GetStatusResponse> &)> done)
{
    ProviderContainer *target = &container;
    container.client().waitForStatus(
        index, target,
        [target, index, done = std::move(done)](const Reply<v1::GetStatusResponse> &status) {
            // The task is brought to its end before `done` runs, so the callback finds the list up
            // to date. `done` may be empty.
            target->read(runningWorkProvider)->end(index, status);
            if (done)
                done(status);
        },
        [target, index](const Reply<v1::GetStatusResponse> &status) {
            target->read(runningWorkProvider)->report(index, status.value());
        });
}
