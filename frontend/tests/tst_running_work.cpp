// The running-work strip under the offscreen platform, against the fake
// server: progress while a task runs, Cancel, the notice each ending leaves,
// and the input tree revealing what an add brought in.
#include "tests/workspace_fixture.h"
#include "workspace/bag_findings_dialog.h"
#include "workspace/pending_choice.h"
#include "workspace/record_operations.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_page.h"
#include "workspace/records_tree.h"
#include "workspace/records_tree_view.h"
#include "workspace/running_work.h"
#include "workspace/running_work_strip.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

namespace {

// The choice is made through a queued call, so it arrives when the event loop next runs, after the
// caller has handed the object over. Were the object deleted first, Qt would drop the call.
PendingChoice *choiceOf(QStringList paths)
{
    auto *choice = new PendingChoice;
    QMetaObject::invokeMethod(choice, [choice, paths] { choice->choose(paths); }, Qt::QueuedConnection);
    return choice;
}

v1::ListRecordsResponse inputWithFiles()
{
    // Three files, two of them in a folder: a job over this input is named with "3 files", as the
    // root and the folder are not counted.
    return node(1, v1::RECORD_TYPE_ROOT, "Input",
                {node(3, v1::RECORD_TYPE_DIRECTORY, "photos",
                      {node(4, v1::RECORD_TYPE_FILE, "a.jpg"), node(5, v1::RECORD_TYPE_FILE, "b.jpg")}),
                 node(6, v1::RECORD_TYPE_FILE, "notes.txt")});
}

// The last poll of a task that ended with `status`, `message` and `summary`.
Reply<v1::GetStatusResponse> ending(v1::StatusType status, const std::string &message = {},
                                    const std::string &summary = {})
{
    // Empty text leaves its field unset rather than set to an empty string, so a plain ending
    // carries neither message nor summary.
    auto response = std::make_shared<v1::GetStatusResponse>();
    response->set_status(status);
    if (!message.empty())
        response->set_message(message);
    if (!summary.empty())
        response->set_summary(summary);
    return Reply<v1::GetStatusResponse>::success(response);
}

QList<int> indexesOf(const QList<RunningTask> &tasks)
{
    // Keeps the list's own order, so comparing the result checks the order of the tasks as well as
    // which ones are left.
    QList<int> indexes;
    for (const RunningTask &task : tasks)
        indexes.append(task.index);
    return indexes;
}

RunningTask taskAt(qint64 done, std::optional<qint64> total, const QString &unit)
{
    // The start is at 0 ms, so the time later passed to rate() or remaining() is the elapsed time
    // itself.
    RunningTask task;
    task.index = 0;
    task.name = QStringLiteral("SHA256");
    task.done = done;
    task.total = total;
    task.unit = unit;
    task.startedMs = 0;
    return task;
}

} // namespace

// No state is shared between the tests, so their order is free. Some start work through the
// workspace's own operations, and the fake server's settings decide how long it runs and how it
// ends. Others call start() and end() on RunningWork with indexes of their own choosing, which
// needs no server task. The tests of RunningTaskText build a RunningTask by hand.
class TestRunningWork : public QObject
{
    Q_OBJECT

private slots:
    void aJobInProgressShowsItsBarAndCurrentFile()
    {
        WorkspaceFixture f;
        f.fake().setListing(v1::GRAPH_TYPE_INPUT, inputWithFiles());
        QVERIFY(f.openPage());
        RunningWorkStrip strip(f.container);
        strip.resize(900, 40);
        QVERIFY(strip.isHidden());
        // So many working polls keep the task running for as long as the test looks at it.
        f.fake().setWorkingPolls(1000000);
        f.fake().setProgress({250, 1000, std::string("bytes"), std::string("/data/photos/a.jpg")});
        f.input()->putAction(QStringLiteral("sha256"));
        // The row can exist before any progress has arrived, so the wait is for the file's path,
        // which comes in the same progress as the 250 of 1000 checked below.
        QTRY_VERIFY(strip.row(0) && strip.row(0)->currentLabel()->fullText() == "/data/photos/a.jpg");
        RunningTaskRow *row = strip.row(0);
        QVERIFY(!strip.isHidden());
        QCOMPARE(row->whatLabel()->text(), QStringLiteral("SHA256 over 3 files"));
        QCOMPARE(row->progressBar()->maximum(), 1000);
        QCOMPARE(row->progressBar()->value(), 250);
        // The expected sizes go through QLocale too, so the check holds on a machine with another
        // decimal sign.
        const QLocale locale;
        QVERIFY(row->detailLabel()->text().contains(
            locale.formattedDataSize(250, 1, QLocale::DataSizeSIFormat) + " of "
            + locale.formattedDataSize(1000, 1, QLocale::DataSizeSIFormat)));
        QVERIFY(!row->cancelButton()->isHidden());
        QVERIFY(row->noticeLabel()->isHidden());

        // Stopped here so that the fake's endless task does not outlive the test.
        row->cancelButton()->click();
        // Either outcome will do: the task is no longer listed, or it is listed as ended.
        QTRY_VERIFY(!f.container.read(runningWorkProvider)->find(0)
                    || f.container.read(runningWorkProvider)->find(0)->ended());
    }

    void anIngestStillWalkingShowsABusyBarAndTheRecordsFound()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        RunningWorkStrip strip(f.container);
        f.fake().setWorkingPolls(1000000);
        // An ingest that is still walking knows no total. The bar then gets a maximum of 0, which
        // with its minimum of 0 makes QProgressBar show a busy indicator instead of a share done.
        f.fake().setProgress({12034, std::nullopt, std::string("records"), std::string("/usr/share/doc")});
        f.input()->putFilePath(choiceOf({"/usr/share"}));
        QTRY_VERIFY(strip.row(0) && strip.row(0)->detailLabel()->text().contains("records found"));
        RunningTaskRow *row = strip.row(0);
        QCOMPARE(row->whatLabel()->text(), QStringLiteral("Adding /usr/share"));
        QCOMPARE(row->progressBar()->maximum(), 0);
        // The count is grouped by the locale, so 12034 may read as 12,034 or 12.034; comparing
        // with a fixed text would fail on some machines.
        QVERIFY(row->detailLabel()->text().contains(QLocale().toString(12034) + " records found"));
        row->cancelButton()->click();
        QTRY_VERIFY(f.container.read(runningWorkProvider)->find(0)->ended());
    }

    void cancelSendsCancelTaskWithTheTasksIndex()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        RunningWorkStrip strip(f.container);
        // Two tasks, so that the index sent is not 0 by chance.
        f.fake().setWorkingPolls(0);
        // With no working polls the first job soon ends and takes index 0, leaving index 1 to the
        // job that is cancelled.
        bool first = false;
        f.input()->putAction(QStringLiteral("uuid4"), [&](std::optional<JobResult>) { first = true; });
        QTRY_VERIFY(first);
        f.fake().setWorkingPolls(1000000);
        std::optional<JobResult> result;
        f.input()->putAction(QStringLiteral("md5"), [&](std::optional<JobResult> r) { result = r; });
        QTRY_VERIFY(strip.row(1) && !strip.row(1)->cancelButton()->isHidden());
        strip.row(1)->cancelButton()->click();
        QTRY_COMPARE(f.fake().count("CancelTask"), 1);
        // CancelTaskRequest carries the task's index in its status field, so the value expected
        // here is the index 1 and not a state.
        QCOMPARE(f.fake().requests<v1::CancelTaskRequest>("CancelTask")[0].status(), 1);
        QTRY_VERIFY(result.has_value());
        // A cancelled job still calls back, with done false and the reason as its message, so
        // whoever started it is not left waiting.
        QVERIFY(!result->done);
        QCOMPARE(result->message, QStringLiteral("cancelled"));
        RunningTaskRow *row = strip.row(1);
        // The row outlives the cancelling: it loses its button and stays to show the notice.
        QVERIFY(row);
        QVERIFY(row->cancelButton()->isHidden());
        QCOMPARE(row->noticeLabel()->text(), QStringLiteral("MD5: cancelled"));
    }

    void anEndingLeavesItsNoticeAndRefreshesTheTree()
    {
        WorkspaceFixture f;
        f.fake().setListing(v1::GRAPH_TYPE_INPUT, inputWithFiles());
        QVERIFY(f.openPage());
        RunningWorkStrip strip(f.container);
        f.fake().setWorkingPolls(2);
        f.fake().setProgress({1000, 1000, std::string("bytes"), std::nullopt});
        std::optional<JobResult> result;
        f.input()->putAction(QStringLiteral("sha256"), [&](std::optional<JobResult> r) { result = r; });
        QTRY_VERIFY(result.has_value());
        // The refresh is waited for separately, as the job's callback alone does not show that the
        // listing request has reached the fake.
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        RunningTaskRow *row = strip.row(0);
        QVERIFY(row);
        QVERIFY(row->progressBar()->isHidden());
        QVERIFY(row->cancelButton()->isHidden());
        QVERIFY(!row->noticeLabel()->isHidden());
        // The elapsed time after "in" varies from run to run, so only the start of the notice is
        // compared.
        QVERIFY(row->noticeLabel()->text().startsWith(QStringLiteral("SHA256: 3 files in ")));
        // The task ended with neither a message nor a summary, which leaves nothing for Details to
        // open.
        QVERIFY(row->detailsButton()->isHidden());
        row->closeButton()->click();
        QTRY_COMPARE(strip.rowCount(), 0);
        QVERIFY(strip.isHidden());
    }

    void aFailureShowsItsMessageInFull()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        RunningWorkStrip strip(f.container);
        // A message's own line breaks stay; a name in it that is not UTF-8
        // reads as its bytes.
        const QString message = QStringLiteral("commit: no output location set\nsee caf\\xE9");
        // The four escaped bytes at the end of the message sent must come out as the four
        // characters \xE9 at the end of the text expected; the rest, line break included, stays as
        // it was.
        f.fake().setFinalStatus(v1::STATUS_TYPE_FAILED, "commit: no output location set\nsee caf\xF4\x8F\xBF\xA9");
        std::optional<JobResult> result;
        f.output()->putAction(QStringLiteral("commit"), [&](std::optional<JobResult> r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QTRY_VERIFY(strip.row(0));
        RunningTaskRow *row = strip.row(0);
        // The label takes the job's name and the first line of the message only. The second line
        // is found in the tooltip, which holds the message whole.
        QCOMPARE(row->noticeLabel()->text(), QStringLiteral("Commit failed: commit: no output location set"));
        QCOMPARE(row->noticeLabel()->toolTip(), message);
        QVERIFY(!row->detailsButton()->isHidden());
        QVERIFY(!row->closeButton()->isHidden());
    }

    void cancellingAnEndedTaskChangesNothing()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        std::optional<JobResult> result;
        f.input()->putAction(QStringLiteral("uuid7"), [&](std::optional<JobResult> r) { result = r; });
        QTRY_VERIFY(result.has_value());
        // An ended row hides its Cancel button, so cancel() is called directly here. RunningWork
        // must see for itself that the task has ended and send nothing.
        f.container.read(runningWorkProvider)->cancel(0);
        // The barrier comes before the count: a zero read at once might only mean that a request
        // was still on its way to the fake.
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("CancelTask"), 0);
        QCOMPARE(f.container.read(runningWorkProvider)->find(0)->state, RunningTask::Done);
    }

    void anAddedFolderBecomesTheCurrentRow()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        RecordsPage page(f.container);
        page.resize(900, 600);
        // Two folders named photos are listed, so the name alone does not tell which one the add
        // brought in. Settling on the first match would give record 3; the current row must be
        // record 9.
        f.fake().setListing(v1::GRAPH_TYPE_INPUT,
                            node(1, v1::RECORD_TYPE_ROOT, "Input",
                                 {node(3, v1::RECORD_TYPE_DIRECTORY, "photos"),
                                  node(9, v1::RECORD_TYPE_DIRECTORY, "photos",
                                       {node(10, v1::RECORD_TYPE_FILE, "c.jpg")})}));
        bool finished = false;
        // The flag takes the value of ok, so an add that fails leaves it false and the wait below
        // runs out.
        f.input()->putFilePath(choiceOf({"/data/photos"}), [&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        RecordsTreeView *view = page.inputTree()->view();
        QTRY_COMPARE(page.inputTree()->model()->recordId(view->currentIndex()), 9);
        // The request to reveal a record must be emptied once it has been served, or it would
        // still stand after the row was made current.
        QVERIFY(f.container.read(revealInputProvider)->value().isEmpty());
        QTRY_VERIFY(page.runningWork()->row(0));
        QVERIFY(page.runningWork()->row(0)->noticeLabel()->text().startsWith("Added /data/photos: "));
    }

    // "Validate a bag..." ends with one line, its verdict, kept until
    // dismissed; Details shows the problems and, apart, the warnings.
    void aValidatedBagEndsWithItsVerdictAndItsFindingsApart()
    {
        const std::string problem = "/transfers/b/data/a.txt: not in manifest-sha256.txt";
        const std::string warning = "/transfers/b: 1 system file in the payload";
        // Each case gives the final status, the findings and the notice they must produce. The
        // status decides between valid and invalid, and the count follows in singular or plural:
        // one warning gives "with 1 warning", two give "with 2 warnings". An invalid bag's notice
        // counts its problems only, as the fourth case shows: it has a warning too, but reads
        // "invalid: 1 problem".
        const struct {
            v1::StatusType status;
            std::vector<std::string> problems;
            std::vector<std::string> warnings;
            QString notice;
        } cases[] = {
            {v1::STATUS_TYPE_DONE, {}, {}, QStringLiteral("Bag /transfers/b: valid")},
            {v1::STATUS_TYPE_DONE, {}, {warning}, QStringLiteral("Bag /transfers/b: valid, with 1 warning")},
            {v1::STATUS_TYPE_DONE, {}, {warning, warning + "s"}, QStringLiteral("Bag /transfers/b: valid, with 2 warnings")},
            {v1::STATUS_TYPE_FAILED, {problem}, {warning}, QStringLiteral("Bag /transfers/b: invalid: 1 problem")},
            {v1::STATUS_TYPE_FAILED, {problem, problem + "!", problem + "?"}, {},
             QStringLiteral("Bag /transfers/b: invalid: 3 problems")},
        };
        // Each case gets a new fixture, so the validation is task 0 every time and no findings or
        // notices carry over from the case before.
        for (const auto &c : cases) {
            WorkspaceFixture f;
            QVERIFY(f.openPage());
            RunningWorkStrip strip(f.container);
            strip.resize(900, 40);
            v1::Findings findings;
            for (const std::string &line : c.problems)
                findings.add_problems(line);
            for (const std::string &line : c.warnings)
                findings.add_warnings(line);
            // A failed case also sends its first problem as the task's message. The notice must
            // count the findings all the same and not quote that message.
            f.fake().setFinalStatus(c.status, c.status == v1::STATUS_TYPE_FAILED ? std::optional<std::string>(problem)
                                                                                  : std::nullopt);
            f.fake().setFinalFindings(findings);
            RecordOperations::validateBag(f.container, choiceOf({QStringLiteral("/transfers/b")}));
            QTRY_VERIFY(strip.row(0) && f.container.read(runningWorkProvider)->find(0)->ended());
            const RunningTask *task = f.container.read(runningWorkProvider)->find(0);
            // Holds for the valid cases as well: a verdict stays until the user has closed it,
            // unlike the notice of a plain success.
            QVERIFY(task->keptUntilDismissed());
            RunningTaskRow *row = strip.row(0);
            QCOMPARE(row->noticeLabel()->text(), c.notice);
            QVERIFY(!row->closeButton()->isHidden());
            const bool lines = !c.problems.empty() || !c.warnings.empty();
            QCOMPARE(!row->detailsButton()->isHidden(), lines);
            if (lines) {
                row->detailsButton()->click();
                // The dialog is looked for as soon as click() returns, so Details must open it
                // without blocking and make it a child of the row.
                auto *dialog = row->findChild<BagFindingsDialog *>();
                QVERIFY(dialog);
                QCOMPARE(dialog->problems()->count(), static_cast<int>(c.problems.size()));
                QCOMPARE(dialog->warnings()->count(), static_cast<int>(c.warnings.size()));
                QCOMPARE(dialog->problems()->isHidden(), c.problems.empty());
                QCOMPARE(dialog->warnings()->isHidden(), c.warnings.empty());
                // An empty list has no item 0, so its text is read only in cases that supply a
                // line.
                if (!c.warnings.empty())
                    QCOMPARE(dialog->warnings()->item(0)->text(), QString::fromStdString(warning));
                if (!c.problems.empty())
                    QCOMPARE(dialog->problems()->item(0)->text(), QString::fromStdString(problem));
                // The dialog belongs to the row, so it is closed before the row itself is
                // dismissed.
                dialog->close();
            }
            row->closeButton()->click();
            QTRY_COMPARE(strip.rowCount(), 0);
        }
    }

    // A server that sends no findings: a validation ends as any task did.
    void aValidationWithoutFindingsEndsAsBefore()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        RunningWorkStrip strip(f.container);
        // The same failure as in the test above, but without setFinalFindings. The notice falls
        // back to "failed:" followed by the message, with no count of problems.
        f.fake().setFinalStatus(v1::STATUS_TYPE_FAILED, "/transfers/b/data/a.txt: not in manifest-sha256.txt");
        RecordOperations::validateBag(f.container, choiceOf({QStringLiteral("/transfers/b")}));
        QTRY_VERIFY(strip.row(0) && f.container.read(runningWorkProvider)->find(0)->ended());
        QCOMPARE(strip.row(0)->noticeLabel()->text(),
                 QStringLiteral("Bag /transfers/b failed: /transfers/b/data/a.txt: not in manifest-sha256.txt"));
        QVERIFY(!f.container.read(runningWorkProvider)->find(0)->hasFindings);
        // A bare task that is done and has no findings is not kept, so it is the findings that
        // keep a valid bag's verdict above.
        RunningTask done;
        done.state = RunningTask::Done;
        QVERIFY(!done.keptUntilDismissed());
    }

    void everyJobIsKeptToWhatTheUserKeptAndGoesPastFailures()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        for (const QString &action : {QStringLiteral("md5"), QStringLiteral("sondrel"), QStringLiteral("commit")}) {
            // Each job is awaited before the next is started. Commit goes through the output side
            // and the others through the input, so both ways of sending PutJob are covered.
            std::optional<JobResult> result;
            if (action == QLatin1String("commit"))
                f.output()->putAction(action, [&](std::optional<JobResult> r) { result = r; });
            else
                f.input()->putAction(action, [&](std::optional<JobResult> r) { result = r; });
            QTRY_VERIFY(result.has_value());
        }
        const auto jobs = f.fake().requests<v1::PutJobRequest>("PutJob");
        QCOMPARE(jobs.size(), size_t(3));
        // Presence is checked along with the value: a field left out fails here just as one sent
        // as false does.
        for (const v1::PutJobRequest &job : jobs) {
            QVERIFY2(job.has_kept_only() && job.kept_only(), job.action().c_str());
            QVERIFY2(job.has_keep_going() && job.keep_going(), job.action().c_str());
        }
    }

    void aJobThatWentPastRecordsSaysHowManyAndListsThem()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        RunningWorkStrip strip(f.container);
        RunningWork *work = f.container.read(runningWorkProvider);
        // The arguments are the index, the description shown while the task runs, the short name
        // that opens its notice, the number of files, and the text that identifies the work. Index
        // 4 with no tasks before it also shows that rows are found by index and not by position.
        work->start(4, QStringLiteral("MD5 over 3 files"), QStringLiteral("MD5"), 3, QStringLiteral("md5"));
        work->end(4, ending(v1::STATUS_TYPE_DONE, {},
                            "2 succeeded, 1 failed: /data/gone.txt (open /data/gone.txt: No such file or directory)"));
        RunningTaskRow *row = strip.row(4);
        QVERIFY(row);
        const QString notice = row->noticeLabel()->text();
        // The notice is put together from two parts. The name, file count and elapsed time come
        // first, then the summary up to its colon: "2 succeeded, 1 failed". The path and the
        // reason are left to the tooltip.
        QVERIFY2(notice.startsWith(QStringLiteral("MD5: 3 files in ")), qPrintable(notice));
        QVERIFY2(notice.endsWith(QStringLiteral(" \u00B7 2 succeeded, 1 failed")), qPrintable(notice));
        QVERIFY(row->noticeLabel()->toolTip().contains(QStringLiteral("/data/gone.txt (open")));
        // The status is DONE, yet the one failed record is enough to keep the notice until the
        // user dismisses it.
        QVERIFY(work->find(4)->keptUntilDismissed());
        QVERIFY(!row->detailsButton()->isHidden());
        QVERIFY(!row->recordsButton()->isHidden());
        // The page that lists the records observes the query.
        f.container.watch(queryRecordsProvider, f.page.get(), [] {});
        // The button turns the work's identifying text into a query for the records that failed in
        // it: md5 becomes Error=md5.
        row->recordsButton()->click();
        QCOMPARE(f.container.read(queryRecordsProvider)->value().value_or(QString()), QStringLiteral("Error=md5"));
    }

    void aSummaryOfAJobThatDidEverythingIsShownAndGoes()
    {
        // Built by hand and never passed to RunningWork, so only the functions that read the
        // summary's text are under test.
        RunningTask task = taskAt(0, std::nullopt, QString());
        task.state = RunningTask::Done;
        task.files = 3;
        task.summary = QStringLiteral("3 succeeded, 0 failed; 2 changed their answer: /a/one.pdf, /a/two.pdf");
        QCOMPARE(RunningTaskText::failedRecordsIn(task.summary), qint64(0));
        // The list of paths after the last colon is cut off, while the clause before it stays: the
        // notice ends at "2 changed their answer".
        QVERIFY(RunningTaskText::notice(task).endsWith(
            QStringLiteral(" \u00B7 3 succeeded, 0 failed; 2 changed their answer")));
        // Here the list stands in the middle and has a colon of its own inside brackets. Only the
        // list may go; the clause after the semicolon must survive.
        task.summary = QStringLiteral("1 succeeded, 2 failed: /a (open /a: gone), /b (x); none changed its answer");
        QVERIFY(RunningTaskText::notice(task).endsWith(
            QStringLiteral(" \u00B7 1 succeeded, 2 failed; none changed its answer")));
        QCOMPARE(RunningTaskText::failedRecordsIn(task.summary), qint64(2));
        // The whole number before "failed" has to be read: taking its last digit alone would give
        // 1 instead of 21.
        QCOMPARE(RunningTaskText::failedRecordsIn(QStringLiteral("0 succeeded, 21 failed: /a (x)")), qint64(21));
        // A summary that does not count failures at all reads as none failed, not as an error.
        QCOMPARE(RunningTaskText::failedRecordsIn(QStringLiteral("1 file written")), qint64(0));
        // The summary's text alone does not keep a task. It now speaks of 2 failures, but the task
        // has not been through RunningWork's end(), after which the test above finds such a task
        // kept.
        QVERIFY(!task.keptUntilDismissed());
    }

    void aSummaryOfSeveralLinesOpensFromDetails()
    {
        WorkspaceFixture f;
        RunningWorkStrip strip(f.container);
        RunningWork *work = f.container.read(runningWorkProvider);
        const std::string summary = "Read as UTF-8 (detected: every byte is UTF-8), separated by commas (detected).\n"
                                    "3 rows: 3 matched, 0 matching no record, 0 ambiguous.";
        // A file count of -1 means that no number is known, so the notice reads "done in" where a
        // job over files would read "3 files in".
        work->start(1, QStringLiteral("Importing metadata from /a.csv"), QStringLiteral("Metadata import"), -1,
                    QStringLiteral("import /a.csv"));
        work->end(1, ending(v1::STATUS_TYPE_DONE, {}, summary));
        RunningTaskRow *row = strip.row(1);
        QVERIFY(row);
        const QString notice = row->noticeLabel()->text();
        QVERIFY2(notice.startsWith(QStringLiteral("Metadata import: done in ")), qPrintable(notice));
        // A summary of several lines is not joined to the notice as a short one is. Details is
        // then the way to it, though the task ended well and is not kept.
        QVERIFY2(!notice.contains(QStringLiteral("Read as")), qPrintable(notice));
        QVERIFY(!work->find(1)->keptUntilDismissed());
        QVERIFY(!row->detailsButton()->isHidden());
        row->detailsButton()->click();
        auto *box = strip.findChild<QMessageBox *>();
        // The box is a child of the strip and already there when click() returns, so it must be
        // opened without blocking.
        QVERIFY(box);
        QCOMPARE(box->informativeText(), QString::fromStdString(summary));
        QCOMPARE(box->text(), notice);
    }

    void aLaterSuccessOfTheSameWorkDismissesItsFailures()
    {
        WorkspaceFixture f;
        RunningWork *work = f.container.read(runningWorkProvider);
        // One text serves as description, name and identifying text, so that each failure below is
        // told apart by what it worked on.
        const auto failed = [work](int index, const QString &name) {
            work->start(index, name, name, -1, name);
            work->end(index, ending(v1::STATUS_TYPE_FAILED, "open /a: No such file or directory"));
        };
        failed(1, QStringLiteral("md5"));
        failed(2, QStringLiteral("sha256"));
        failed(3, QStringLiteral("validate /bags/a"));
        failed(4, QStringLiteral("commit /out"));
        work->start(5, QStringLiteral("md5"), QStringLiteral("md5"), 2, QStringLiteral("md5"));
        work->end(5, ending(v1::STATUS_TYPE_DONE, {}, "1 succeeded, 1 failed: /b (open /b: Permission denied)"));
        // The md5 job of index 5 finished, so the failure of index 1 is dismissed, even though one
        // record failed again. That record is now reported by index 5 itself.
        QCOMPARE(indexesOf(work->value()), (QList<int>{2, 3, 4, 5}));
        // A validation of another bag and a commit elsewhere mend nothing.
        work->start(6, QStringLiteral("v"), QStringLiteral("v"), -1, QStringLiteral("validate /bags/b"));
        work->end(6, ending(v1::STATUS_TYPE_DONE));
        work->start(7, QStringLiteral("c"), QStringLiteral("c"), -1, QStringLiteral("commit /elsewhere"));
        work->end(7, ending(v1::STATUS_TYPE_DONE));
        QCOMPARE(indexesOf(work->value()), (QList<int>{2, 3, 4, 5, 6, 7}));
        // Three successes follow, each naming the same work as an earlier failure: md5, the
        // validation of /bags/a and the commit to /out.
        work->start(8, QStringLiteral("md5"), QStringLiteral("md5"), 2, QStringLiteral("md5"));
        work->end(8, ending(v1::STATUS_TYPE_DONE, {}, "2 succeeded, 0 failed"));
        work->start(9, QStringLiteral("v"), QStringLiteral("v"), -1, QStringLiteral("validate /bags/a"));
        work->end(9, ending(v1::STATUS_TYPE_DONE));
        work->start(10, QStringLiteral("c"), QStringLiteral("c"), -1, QStringLiteral("commit /out"));
        work->end(10, ending(v1::STATUS_TYPE_DONE));
        // Index 8 removed 5, whose summary had counted a failed record; index 9 removed 3 and
        // index 10 removed 4. Index 2 stays because no sha256 job has succeeded, and 6 and 7 stay
        // because they are not failures.
        QCOMPARE(indexesOf(work->value()), (QList<int>{2, 6, 7, 8, 9, 10}));
        // A failure is not mended by a failure of the same work.
        failed(11, QStringLiteral("sha256"));
        // Both sha256 failures remain, the old one of index 2 and the new one of index 11.
        QCOMPARE(indexesOf(work->value()), (QList<int>{2, 6, 7, 8, 9, 10, 11}));
    }

    void theFailureDialogSaysTheMessageOnce()
    {
        WorkspaceFixture f;
        RunningWorkStrip strip(f.container);
        RunningWork *work = f.container.read(runningWorkProvider);
        const QString message = QStringLiteral("open /data/gone.txt: No such file or directory");
        work->start(1, QStringLiteral("MD5"), QStringLiteral("MD5"), -1, QStringLiteral("md5"));
        work->end(1, ending(v1::STATUS_TYPE_FAILED, message.toStdString()));
        strip.row(1)->detailsButton()->click();
        auto *box = strip.findChild<QMessageBox *>();
        QVERIFY(box);
        // The three texts of the box are joined before counting, so a message repeated in another
        // part of the dialog is caught as well.
        const QString shown = box->text() + box->informativeText() + box->detailedText();
        QCOMPARE(shown.count(QStringLiteral("No such file or directory")), 1);
        QVERIFY(box->text().contains(QStringLiteral("MD5")));
    }

    void noticesTakeAtMostAThirdOfTheWindowAndTheRestAreCounted()
    {
        WorkspaceFixture f;
        // The strip's limit follows the height of its window, so it needs a real one around it.
        // The window is declared after the fixture and is thus destroyed first, taking the strip
        // with it while the container still exists.
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->addStretch(1);
        auto *strip = new RunningWorkStrip(f.container);
        // The layout makes the strip a child of the window, which then owns it. The stretch above
        // takes up the remaining height, so the strip gets no more than it asks for.
        column->addWidget(strip);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        RunningWork *work = f.container.read(runningWorkProvider);
        // Each failure has its own identifying text, "md5 0" to "md5 19", so they count as twenty
        // separate pieces of work.
        for (int index = 0; index < 20; ++index) {
            work->start(index, QStringLiteral("MD5"), QStringLiteral("MD5"), -1, QStringLiteral("md5 %1").arg(index));
            work->end(index, ending(v1::STATUS_TYPE_FAILED, "open /a: No such file or directory"));
        }
        // One still at work is shown before every notice.
        work->start(20, QStringLiteral("SHA256 over 3 files"), QStringLiteral("SHA256"), 3);
        // The layout settles only after events have been handled, hence the wait. At a window
        // height of 600 the strip may take up to 200.
        QTRY_VERIFY2(strip->height() <= window.height() / 3,
                     qPrintable(QStringLiteral("strip %1, row %2, more %3").arg(strip->height()).arg(strip->row(0)->sizeHint().height()).arg(strip->moreLabel()->text())));
        int shown = 0;
        for (int index = 0; index <= 20; ++index)
            shown += strip->row(index)->isVisible();
        // Two rows at least must fit: the one still at work and the newest notice. Fewer than 21
        // shows that the limit did take effect.
        QVERIFY(shown >= 2);
        QVERIFY(shown < 21);
        QVERIFY(strip->row(20)->isVisible());
        // The newest notices before the older ones.
        QVERIFY(strip->row(19)->isVisible());
        // The oldest notice is the first to give way when room runs out.
        QVERIFY(!strip->row(0)->isVisible());
        QVERIFY(strip->moreLabel()->isVisible());
        // Every task is either shown or counted: with 5 of the 21 rows visible the label must read
        // "and 16 more".
        QCOMPARE(strip->moreLabel()->text(), QStringLiteral("and %1 more").arg(21 - shown));
        // A taller window has room for more.
        window.resize(800, 1200);
        // The count from the smaller window is kept for comparison, so a changed label shows that
        // the strip has laid itself out again. The limit has moved from 200 to 400.
        QTRY_VERIFY(strip->moreLabel()->text() != QStringLiteral("and %1 more").arg(21 - shown));
        QTRY_VERIFY2(strip->height() <= window.height() / 3,
                     qPrintable(QStringLiteral("strip %1 of %2, %3").arg(strip->height()).arg(window.height()).arg(strip->moreLabel()->text())));
        // Dismissed down to what fits, nothing is counted.
        for (int index = 0; index < 19; ++index)
            work->dismiss(index);
        // Only indexes 19 and 20 are left, and two rows were already shown to fit in the smaller
        // window, so there is nothing more to count.
        QTRY_VERIFY(!strip->moreLabel()->isVisible());
        QVERIFY(strip->row(19)->isVisible());
    }

    void textsForRateAndTimeLeft()
    {
        // A third of the work is done: after 10 s, 50 MB make 5.0 MB/s, and the remaining 100 MB
        // at that rate take 20 s.
        const RunningTask bytes = taskAt(50'000'000, 150'000'000, QStringLiteral("bytes"));
        // Half a second is too short a time to judge by, so no rate is given yet rather than one
        // that jumps about.
        QCOMPARE(RunningTaskText::rate(bytes, 500), QString());
        QCOMPARE(RunningTaskText::rate(bytes, 10'000), QStringLiteral("5.0 MB/s"));
        QCOMPARE(RunningTaskText::remaining(bytes, 10'000), QStringLiteral("about 20 s left"));
        // Without a total there is no time left to tell, but the rate needs only what is done: 500
        // records in 10 s make 50 records/s.
        const RunningTask walking = taskAt(500, std::nullopt, QStringLiteral("records"));
        QCOMPARE(RunningTaskText::remaining(walking, 10'000), QString());
        QCOMPARE(RunningTaskText::rate(walking, 10'000), QStringLiteral("50 records/s"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("sondrel")), QStringLiteral("Identification"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("sondrel-z")),
                 QStringLiteral("Identification inside archives"));
        // A list of jobs is named part by part and joined with a plus sign. In the next line one
        // unknown part is enough to leave the whole text as it was given, so known and unknown
        // names are not mixed.
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("md5,sha256")), QStringLiteral("MD5 + SHA256"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("md5,nope")), QStringLiteral("md5,nope"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("uuid6")), QStringLiteral("UUIDv6"));
    }
};

QTEST_MAIN(TestRunningWork)
#include "tst_running_work.moc"
