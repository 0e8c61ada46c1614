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
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace v1 = orvane::v1;

namespace {

PendingChoice *choiceOf(QStringList paths)
{
    auto *choice = new PendingChoice;
    QMetaObject::invokeMethod(choice, [choice, paths] { choice->choose(paths); }, Qt::QueuedConnection);
    return choice;
}

v1::ListRecordsResponse inputWithFiles()
{
    return node(1, v1::RECORD_TYPE_ROOT, "Input",
                {node(3, v1::RECORD_TYPE_DIRECTORY, "photos",
                      {node(4, v1::RECORD_TYPE_FILE, "a.jpg"), node(5, v1::RECORD_TYPE_FILE, "b.jpg")}),
                 node(6, v1::RECORD_TYPE_FILE, "notes.txt")});
}

RunningTask taskAt(qint64 done, std::optional<qint64> total, const QString &unit)
{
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
        f.fake().setWorkingPolls(1000000);
        f.fake().setProgress({250, 1000, std::string("bytes"), std::string("/data/photos/a.jpg")});
        f.input()->putAction(QStringLiteral("sha256"));
        QTRY_VERIFY(strip.row(0) && strip.row(0)->currentLabel()->fullText() == "/data/photos/a.jpg");
        RunningTaskRow *row = strip.row(0);
        QVERIFY(!strip.isHidden());
        QCOMPARE(row->whatLabel()->text(), QStringLiteral("SHA256 over 3 files"));
        QCOMPARE(row->progressBar()->maximum(), 1000);
        QCOMPARE(row->progressBar()->value(), 250);
        const QLocale locale;
        QVERIFY(row->detailLabel()->text().contains(
            locale.formattedDataSize(250, 1, QLocale::DataSizeSIFormat) + " of "
            + locale.formattedDataSize(1000, 1, QLocale::DataSizeSIFormat)));
        QVERIFY(!row->cancelButton()->isHidden());
        QVERIFY(row->noticeLabel()->isHidden());

        // Stopped here so that the fake's endless task does not outlive the test.
        row->cancelButton()->click();
        QTRY_VERIFY(!f.container.read(runningWorkProvider)->find(0)
                    || f.container.read(runningWorkProvider)->find(0)->ended());
    }

    void anIngestStillWalkingShowsABusyBarAndTheRecordsFound()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        RunningWorkStrip strip(f.container);
        f.fake().setWorkingPolls(1000000);
        f.fake().setProgress({12034, std::nullopt, std::string("records"), std::string("/usr/share/doc")});
        f.input()->putFilePath(choiceOf({"/usr/share"}));
        QTRY_VERIFY(strip.row(0) && strip.row(0)->detailLabel()->text().contains("records found"));
        RunningTaskRow *row = strip.row(0);
        QCOMPARE(row->whatLabel()->text(), QStringLiteral("Adding /usr/share"));
        QCOMPARE(row->progressBar()->maximum(), 0);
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
        bool first = false;
        f.input()->putAction(QStringLiteral("uuid4"), [&](std::optional<JobResult>) { first = true; });
        QTRY_VERIFY(first);
        f.fake().setWorkingPolls(1000000);
        std::optional<JobResult> result;
        f.input()->putAction(QStringLiteral("md5"), [&](std::optional<JobResult> r) { result = r; });
        QTRY_VERIFY(strip.row(1) && !strip.row(1)->cancelButton()->isHidden());
        strip.row(1)->cancelButton()->click();
        QTRY_COMPARE(f.fake().count("CancelTask"), 1);
        QCOMPARE(f.fake().requests<v1::CancelTaskRequest>("CancelTask")[0].status(), 1);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->done);
        QCOMPARE(result->message, QStringLiteral("cancelled"));
        RunningTaskRow *row = strip.row(1);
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
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        RunningTaskRow *row = strip.row(0);
        QVERIFY(row);
        QVERIFY(row->progressBar()->isHidden());
        QVERIFY(row->cancelButton()->isHidden());
        QVERIFY(!row->noticeLabel()->isHidden());
        QVERIFY(row->noticeLabel()->text().startsWith(QStringLiteral("SHA256: 3 files in ")));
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
        f.fake().setFinalStatus(v1::STATUS_TYPE_FAILED, "commit: no output location set\nsee caf\xF4\x8F\xBF\xA9");
        std::optional<JobResult> result;
        f.output()->putAction(QStringLiteral("commit"), [&](std::optional<JobResult> r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QTRY_VERIFY(strip.row(0));
        RunningTaskRow *row = strip.row(0);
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
        f.container.read(runningWorkProvider)->cancel(0);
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
        f.fake().setListing(v1::GRAPH_TYPE_INPUT,
                            node(1, v1::RECORD_TYPE_ROOT, "Input",
                                 {node(3, v1::RECORD_TYPE_DIRECTORY, "photos"),
                                  node(9, v1::RECORD_TYPE_DIRECTORY, "photos",
                                       {node(10, v1::RECORD_TYPE_FILE, "c.jpg")})}));
        bool finished = false;
        f.input()->putFilePath(choiceOf({"/data/photos"}), [&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        RecordsTreeView *view = page.inputTree()->view();
        QTRY_COMPARE(page.inputTree()->model()->recordId(view->currentIndex()), 9);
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
            f.fake().setFinalStatus(c.status, c.status == v1::STATUS_TYPE_FAILED ? std::optional<std::string>(problem)
                                                                                  : std::nullopt);
            f.fake().setFinalFindings(findings);
            RecordOperations::validateBag(f.container, choiceOf({QStringLiteral("/transfers/b")}));
            QTRY_VERIFY(strip.row(0) && f.container.read(runningWorkProvider)->find(0)->ended());
            const RunningTask *task = f.container.read(runningWorkProvider)->find(0);
            QVERIFY(task->keptUntilDismissed());
            RunningTaskRow *row = strip.row(0);
            QCOMPARE(row->noticeLabel()->text(), c.notice);
            QVERIFY(!row->closeButton()->isHidden());
            const bool lines = !c.problems.empty() || !c.warnings.empty();
            QCOMPARE(!row->detailsButton()->isHidden(), lines);
            if (lines) {
                row->detailsButton()->click();
                auto *dialog = row->findChild<BagFindingsDialog *>();
                QVERIFY(dialog);
                QCOMPARE(dialog->problems()->count(), static_cast<int>(c.problems.size()));
                QCOMPARE(dialog->warnings()->count(), static_cast<int>(c.warnings.size()));
                QCOMPARE(dialog->problems()->isHidden(), c.problems.empty());
                QCOMPARE(dialog->warnings()->isHidden(), c.warnings.empty());
                if (!c.warnings.empty())
                    QCOMPARE(dialog->warnings()->item(0)->text(), QString::fromStdString(warning));
                if (!c.problems.empty())
                    QCOMPARE(dialog->problems()->item(0)->text(), QString::fromStdString(problem));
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
        f.fake().setFinalStatus(v1::STATUS_TYPE_FAILED, "/transfers/b/data/a.txt: not in manifest-sha256.txt");
        RecordOperations::validateBag(f.container, choiceOf({QStringLiteral("/transfers/b")}));
        QTRY_VERIFY(strip.row(0) && f.container.read(runningWorkProvider)->find(0)->ended());
        QCOMPARE(strip.row(0)->noticeLabel()->text(),
                 QStringLiteral("Bag /transfers/b failed: /transfers/b/data/a.txt: not in manifest-sha256.txt"));
        QVERIFY(!f.container.read(runningWorkProvider)->find(0)->hasFindings);
        RunningTask done;
        done.state = RunningTask::Done;
        QVERIFY(!done.keptUntilDismissed());
    }

    void textsForRateAndTimeLeft()
    {
        const RunningTask bytes = taskAt(50'000'000, 150'000'000, QStringLiteral("bytes"));
        QCOMPARE(RunningTaskText::rate(bytes, 500), QString());
        QCOMPARE(RunningTaskText::rate(bytes, 10'000), QStringLiteral("5.0 MB/s"));
        QCOMPARE(RunningTaskText::remaining(bytes, 10'000), QStringLiteral("about 20 s left"));
        const RunningTask walking = taskAt(500, std::nullopt, QStringLiteral("records"));
        QCOMPARE(RunningTaskText::remaining(walking, 10'000), QString());
        QCOMPARE(RunningTaskText::rate(walking, 10'000), QStringLiteral("50 records/s"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("sondrel")), QStringLiteral("Identification"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("sondrel-z")),
                 QStringLiteral("Identification inside archives"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("md5,sha256")), QStringLiteral("MD5 + SHA256"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("md5,nope")), QStringLiteral("md5,nope"));
        QCOMPARE(RunningTaskText::jobName(QStringLiteral("uuid6")), QStringLiteral("UUIDv6"));
    }
};

QTEST_MAIN(TestRunningWork)
#include "tst_running_work.moc"
