// What every workspace operation sends, waits for, resets and fetches again,
// checked against the fake server's record of the requests.
#include "client/job_result.h"
#include "tests/workspace_fixture.h"
#include "workspace/pending_choice.h"

#include <set>
#include <QSignalSpy>
#include <QTest>

namespace v1 = orvane::v1;

namespace {

// Copies the ids out in the order they were sent, so comparisons also check the order and not just
// which records were named.
std::vector<int> ids(const v1::Selection &selection)
{
    return {selection.id().begin(), selection.id().end()};
}

// Stands in for a picker the user answers later. The choice is made through a queued call, so it
// happens only when the event loop runs, after the operation has received the object. The choice
// is also the context of that call, so Qt drops the call if the object is destroyed first. Nothing
// here deletes it; it is handed to the operation.
PendingChoice *choiceOf(QStringList paths)
{
    auto *choice = new PendingChoice;
    QMetaObject::invokeMethod(choice, [choice, paths] { choice->choose(paths); }, Qt::QueuedConnection);
    return choice;
}

} // namespace

// Each slot builds its own fixture with a fake server. Opening the page leaves the request record
// empty, so counts cover only what the operation sent. The usual pattern is to wait for a count,
// pass the barrier and compare the count again: the wait succeeds as soon as the number is
// reached, and only the second look would catch a surplus request.
class TestWorkspaceOperations : public QObject
{
    Q_OBJECT

private slots:
    // Both listings are invalidated by hand so that their requests can be read from the record,
    // since those made while the page opened are no longer in it.
    void listingsAskForTheWholeGraphsWithDisplayNames()
    {
        WorkspaceFixture f;
        // The listing is set before the page opens, so the first fetch already brings it.
        f.fake().setListing(v1::GRAPH_TYPE_INPUT, node(1, v1::RECORD_TYPE_ROOT, "Input"));
        QVERIFY(f.openPage());
        QVERIFY(f.input()->value().hasData());
        QCOMPARE(f.input()->value().data().root->name(), "Input");
        f.container.invalidate(inputRecordsProvider);
        f.container.invalidate(outputRecordsProvider);
        QTRY_COMPARE(f.fake().count("ListRecords"), 2);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("ListRecords"), 2);
        const auto requests = f.fake().requests<v1::ListRecordsRequest>("ListRecords");
        // Both leave together and may reach the fake either way round.
        QCOMPARE((std::set<int>{requests[0].graph(), requests[1].graph()}),
                 (std::set<int>{v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}));
        for (const auto &request : requests) {
            // Presence is checked apart from the value: the id must be sent explicitly as -1,
            // while the query and page must be left out and not sent as empty ones.
            QVERIFY(request.has_id());
            QCOMPARE(request.id(), -1);
            QVERIFY(request.has_display());
            QVERIFY(request.display());
            QVERIFY(!request.has_query());
            QVERIFY(!request.has_page());
            QCOMPARE(request.fields_size(), 0);
        }
    }

    // Nothing is invalidated here. Setting or clearing the query alone must cause one new fetch
    // each time.
    void theQueryNarrowsTheInputListingUntilCleared()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        f.container.read(queryRecordsProvider)->set(QStringLiteral("Extension=pdf"));
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QTRY_VERIFY(!f.input()->value().isLoading());
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("ListRecords"), 1);
        // The listing records the query it was fetched for, which lets a reader tell a filtered
        // listing from a full one.
        QCOMPARE(f.input()->value().data().query, QStringLiteral("Extension=pdf"));
        f.container.read(queryRecordsProvider)->set(std::nullopt);
        QTRY_COMPARE(f.fake().count("ListRecords"), 2);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("ListRecords"), 2);
        const auto requests = f.fake().requests<v1::ListRecordsRequest>("ListRecords");
        QCOMPARE(requests[0].query(), "Extension=pdf");
        // With one request per change and this one for the input, the output listing is shown to
        // be left alone.
        QCOMPARE(requests[0].graph(), v1::GRAPH_TYPE_INPUT);
        // Clearing removes the field from the request altogether; an empty query string would not
        // pass.
        QVERIFY(!requests[1].has_query());
    }

    void chosenFilesAreAddedOneAfterAnotherThenFetchedOnce()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        // Each task answers "working" twice before its final status, so every path costs one put
        // and three polls.
        f.fake().setWorkingPolls(2);
        bool finished = false;
        // The names are deliberately out of alphabetical order, so sorting them on the way would
        // be noticed.
        f.input()->putFilePaths(choiceOf({"/data/c.txt", "/data/a.txt", "/data/b.txt"}),
                                [&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        // Three rounds of four calls and one fetch make 13. The next put comes only after the last
        // poll of the one before it, and the listing is fetched once at the end and not once per
        // path.
        const std::vector<std::string> expected{
            "PutFilePath", "GetStatus", "GetStatus", "GetStatus",
            "PutFilePath", "GetStatus", "GetStatus", "GetStatus",
            "PutFilePath", "GetStatus", "GetStatus", "GetStatus", "ListRecords"};
        QCOMPARE(f.fake().methods(), expected);
        const auto puts = f.fake().requests<v1::PutFilePathRequest>("PutFilePath");
        QCOMPARE(puts[0].path(), "/data/c.txt");
        QCOMPARE(puts[1].path(), "/data/a.txt");
        QCOMPARE(puts[2].path(), "/data/b.txt");
        const auto polls = f.fake().requests<v1::GetStatusRequest>("GetStatus");
        // With three polls to a path, entries 0, 3 and 6 are the first poll of each task. The task
        // ids start at 0, so 0 must be treated as a real task.
        QCOMPARE(polls[0].status(), 0);
        QCOMPARE(polls[3].status(), 1);
        QCOMPARE(polls[6].status(), 2);
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].graph(), v1::GRAPH_TYPE_INPUT);
    }

    void aFailedAddStillGoesOnToTheNextPath()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        // The failure applies to both tasks, yet the callback below must still report true: it
        // tells whether the calls went through, not whether the tasks succeeded.
        f.fake().setFinalStatus(v1::STATUS_TYPE_FAILED, "open /nope: No such file or directory");
        bool finished = false;
        f.input()->putFilePaths(choiceOf({"/nope", "/data"}), [&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("PutFilePath"), 2);
        QCOMPARE(f.fake().count("ListRecords"), 1);
    }

    // No callback is given, so the test waits for the fetch, which is the last call of the
    // operation. The fake is not told to keep the task working, so a single poll is enough.
    void aChosenDirectoryIsAddedAndFetched()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        f.input()->putFilePath(choiceOf({"/data/folder"}));
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        const std::vector<std::string> expected{"PutFilePath", "GetStatus", "ListRecords"};
        QCOMPARE(f.fake().methods(), expected);
        QCOMPARE(f.fake().requests<v1::PutFilePathRequest>("PutFilePath")[0].path(), "/data/folder");
    }

    void cancellingAPickerSendsNothing()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        const auto cancelled = [] {
            auto *choice = new PendingChoice;
            // Cancelled before it is handed over, so the operation meets a choice that is already
            // settled, unlike choiceOf, which answers later.
            choice->cancel();
            return choice;
        };
        f.input()->putFilePaths(cancelled());
        f.input()->putFilePath(cancelled());
        f.output()->putOutputDir(cancelled());
        // Whatever would have been sent leaves within a round trip; a fetch
        // made after it proves it has had that chance.
        f.container.invalidate(outputRecordsProvider);
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        const std::vector<std::string> expected{"ListRecords"};
        QCOMPARE(f.fake().methods(), expected);
    }

    // The input selection becomes the request and is then emptied. The output selection holds an
    // unrelated record to show that it survives.
    void movingToTheOutputResetsOnlyTheInputSelection()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        // The ids are out of order on purpose: the request must carry 5, 3, 4 just as they were
        // set.
        f.container.read(inputSelectionProvider)->set({5, 3, 4});
        f.container.read(outputSelectionProvider)->set({9});
        bool finished = false;
        f.input()->linkRecords([&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        const auto link = f.fake().requests<v1::LinkRecordsRequest>("LinkRecords").at(0);
        QVERIFY(link.has_id());
        QCOMPARE(link.id(), -1);
        QCOMPARE(link.graph(), v1::GRAPH_TYPE_OUTPUT);
        QVERIFY(link.has_origin());
        QCOMPARE(link.origin(), v1::GRAPH_TYPE_INPUT);
        QVERIFY(link.has_shift());
        QVERIFY(link.shift());
        QCOMPARE(ids(link.records()), (std::vector<int>{5, 3, 4}));
        QVERIFY(f.container.read(inputSelectionProvider)->value().isEmpty());
        QCOMPARE(f.container.read(outputSelectionProvider)->value(), QList<int>{9});
        QTRY_COMPARE(f.fake().count("ListRecords"), 2);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("ListRecords"), 2);
        // Both listings are fetched again, once each; two calls in flight
        // may reach the server in either order.
        const auto fetches = f.fake().requests<v1::ListRecordsRequest>("ListRecords");
        QCOMPARE((std::set<int>{fetches[0].graph(), fetches[1].graph()}),
                 (std::set<int>{v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}));
    }

    // The mirror of the move to the output: graph and origin change places, and it is now the
    // output selection that is sent and emptied while the input keeps its record 3.
    void movingBackResetsOnlyTheOutputSelection()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        f.container.read(inputSelectionProvider)->set({3});
        f.container.read(outputSelectionProvider)->set({7, 8});
        bool finished = false;
        f.output()->linkRecords([&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        const auto link = f.fake().requests<v1::LinkRecordsRequest>("LinkRecords").at(0);
        QCOMPARE(link.id(), -1);
        QCOMPARE(link.graph(), v1::GRAPH_TYPE_INPUT);
        QCOMPARE(link.origin(), v1::GRAPH_TYPE_OUTPUT);
        QVERIFY(link.shift());
        QCOMPARE(ids(link.records()), (std::vector<int>{7, 8}));
        QCOMPARE(f.container.read(inputSelectionProvider)->value(), QList<int>{3});
        QVERIFY(f.container.read(outputSelectionProvider)->value().isEmpty());
        QTRY_COMPARE(f.fake().count("ListRecords"), 2);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("ListRecords"), 2);
        // Both listings are fetched again, once each; two calls in flight
        // may reach the server in either order.
        const auto fetches = f.fake().requests<v1::ListRecordsRequest>("ListRecords");
        QCOMPARE((std::set<int>{fetches[0].graph(), fetches[1].graph()}),
                 (std::set<int>{v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}));
    }

    // Runs the removal twice, first with nothing selected and then with two records. The empty
    // selection is not stopped on the client: the request still goes out, with no ids, and is
    // followed by a fetch.
    void removingSendsTheSelectionEvenWhenEmpty()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        bool finished = false;
        f.input()->unlinkRecords([&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        f.container.read(inputSelectionProvider)->set({4, 6});
        // Must be set back, or the second wait would pass at once on the first call's result.
        finished = false;
        f.input()->unlinkRecords([&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        QTRY_COMPARE(f.fake().count("ListRecords"), 2);
        QVERIFY(f.barrier());
        const auto unlinks = f.fake().requests<v1::UnlinkRecordsRequest>("UnlinkRecords");
        QCOMPARE(unlinks.size(), size_t(2));
        QCOMPARE(unlinks[0].graph(), v1::GRAPH_TYPE_INPUT);
        QCOMPARE(unlinks[0].records().id_size(), 0);
        QCOMPARE(ids(unlinks[1].records()), (std::vector<int>{4, 6}));
        QVERIFY(f.container.read(inputSelectionProvider)->value().isEmpty());
        QCOMPARE(f.fake().count("ListRecords"), 2);
        // One fetch for each removal, both for the input; unlike a move, removing does not refresh
        // the output.
        for (const auto &fetch : f.fake().requests<v1::ListRecordsRequest>("ListRecords"))
            QCOMPARE(fetch.graph(), v1::GRAPH_TYPE_INPUT);
    }

    void settingTheOutputDirectoryOverwritesTheLocation()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        bool finished = false;
        f.output()->putOutputDir(choiceOf({"/transfer/out"}), [&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        const auto update = f.fake().requests<v1::UpdateFieldRequest>("UpdateField").at(0);
        // Record 2 is the output root, which holds the location. Overwrite has to be set so that
        // the new folder takes the place of an earlier one.
        QCOMPARE(update.id(), 2);
        QVERIFY(update.has_overwrite());
        QVERIFY(update.overwrite());
        QVERIFY(!update.has_path());
        QCOMPARE(update.field().namespace_(), "orvane");
        QCOMPARE(update.field().name(), "output_location");
        QCOMPARE(update.field().value(), "/transfer/out");
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("UpdateField"), 1);
        QCOMPARE(f.fake().count("ListRecords"), 1);
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].graph(), v1::GRAPH_TYPE_OUTPUT);
    }

    // Qt Test pairs this table with the slot of the same name without "_data" and runs that slot
    // once per row.
    void rearrangingSendsOneEditAndKeepsTheSelection_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("type");
        // Whether the edit must carry the selected records. Only adding a parent does; the other
        // edits act on the target record alone.
        QTest::addColumn<bool>("withSelection");
        QTest::newRow("flatten") << 0 << int(v1::EDIT_TYPE_FLATTEN) << false;
        QTest::newRow("move up") << 1 << int(v1::EDIT_TYPE_MOVE_UP) << false;
        QTest::newRow("move down") << 2 << int(v1::EDIT_TYPE_MOVE_DOWN) << false;
        QTest::newRow("add parent") << 3 << int(v1::EDIT_TYPE_NEW_PARENT) << true;
    }

    void rearrangingSendsOneEditAndKeepsTheSelection()
    {
        QFETCH(int, operation);
        QFETCH(int, type);
        QFETCH(bool, withSelection);
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        // A selection is present in every row, so the edits that must not send it are really put
        // to the test.
        f.container.read(outputSelectionProvider)->set({11, 12});
        bool finished = false;
        const auto done = [&](bool ok) { finished = ok; };
        // Each call targets record 10, which is not part of the selection. The default branch is
        // row 3, adding a parent.
        switch (operation) {
        case 0: f.output()->flatten(10, done); break;
        case 1: f.output()->moveUp(10, done); break;
        case 2: f.output()->moveDown(10, done); break;
        default: f.output()->addParent(10, done); break;
        }
        QTRY_VERIFY(finished);
        const auto edit = f.fake().requests<v1::EditGraphRequest>("EditGraph").at(0);
        QCOMPARE(int(edit.typ()), type);
        QCOMPARE(edit.id(), 10);
        QCOMPARE(edit.graph(), v1::GRAPH_TYPE_OUTPUT);
        // Presence is compared, so a selection sent along as an empty list would also fail the
        // rows that expect none.
        QCOMPARE(edit.has_records(), withSelection);
        if (withSelection)
            QCOMPARE(ids(edit.records()), (std::vector<int>{11, 12}));
        // Unlike a move, no edit empties the selection, not even adding a parent, which sends it.
        QCOMPARE(f.container.read(outputSelectionProvider)->value(), (QList<int>{11, 12}));
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("EditGraph"), 1);
        QCOMPARE(f.fake().count("ListRecords"), 1);
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].graph(), v1::GRAPH_TYPE_OUTPUT);
    }

    void aJobSendsOnlyItsKeywordAndWaitsForItsTask()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        // Three "working" answers and the final one give the 4 status requests counted below.
        f.fake().setWorkingPolls(3);
        std::optional<JobResult> result;
        f.input()->putAction(QStringLiteral("sha256"), [&](std::optional<JobResult> r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->done);
        QCOMPARE(result->message, QString());
        const auto job = f.fake().requests<v1::PutJobRequest>("PutJob").at(0);
        QCOMPARE(job.action(), "sha256");
        // The request carries neither a selection nor a query; the keyword is all that the server
        // is given.
        QVERIFY(!job.has_selection());
        QVERIFY(!job.has_query());
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("GetStatus"), 4);
        QCOMPARE(f.fake().count("ListRecords"), 1);
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].graph(), v1::GRAPH_TYPE_INPUT);
    }

    // A job that fails still calls back with a result, because the call itself worked: done is
    // false and the message is the server's. The fetch must follow all the same, and for the
    // output, since the job was started from that side.
    void aFailedJobStillFetchesItsSide()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        f.fake().setFinalStatus(v1::STATUS_TYPE_FAILED, "nothing to commit");
        std::optional<JobResult> result;
        f.output()->putAction(QStringLiteral("commit"), [&](std::optional<JobResult> r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->done);
        QCOMPARE(result->message, QStringLiteral("nothing to commit"));
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("ListRecords"), 1);
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].graph(), v1::GRAPH_TYPE_OUTPUT);
    }

    // Uses the client directly and opens no page, since only the waiting itself is under test. No
    // task was started, so the fake does not know 42 and answers with the unspecified status. The
    // wait must treat that as an end and not go on polling, which the single status request
    // proves.
    void anUnknownTaskEndsTheWaitAtOnce()
    {
        WorkspaceFixture f;
        std::optional<JobResult> result;
        f.client.waitForStatus(42, &f.container, [&](const Reply<v1::GetStatusResponse> &reply) {
            QVERIFY(reply.ok());
            QCOMPARE(reply.value().status(), v1::STATUS_TYPE_UNSPECIFIED);
            // The unspecified status becomes a result that is not done and has no message, so a
            // caller sees a job that did not succeed.
            result = jobResultFrom(reply.value());
        });
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->done);
        QVERIFY(result->message.isEmpty());
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("GetStatus"), 1);
    }

    // With the server stopped, the move reports false and the selection stays as it was, as it is
    // reset only after the call has succeeded.
    void aFailedCallEndsTheOperationBeforeItsResets()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        f.container.read(inputSelectionProvider)->set({3});
        f.server.stop();
        // An optional, because false is the expected answer and a plain bool could not show that
        // the callback had run.
        std::optional<bool> outcome;
        f.input()->linkRecords([&](bool ok) { outcome = ok; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!*outcome);
        QCOMPARE(f.container.read(inputSelectionProvider)->value(), QList<int>{3});
        // Starts out holding a result, so finding it empty afterwards proves that the callback
        // delivered an empty one. That is how a call that failed differs from a job that ran and
        // failed.
        std::optional<JobResult> job{JobResult{true, {}, {}}};
        bool jobEnded = false;
        f.input()->putAction(QStringLiteral("md5"), [&](std::optional<JobResult> r) {
            job = r;
            jobEnded = true;
        });
        QTRY_VERIFY(jobEnded);
        QVERIFY(!job.has_value());
    }

    // The page opens with a good listing, then a refetch meets a stopped server. The error must
    // take the place of the old data, so hasData turns false and no stale listing is offered as
    // current.
    void aFailedFetchLeavesNoListing()
    {
        WorkspaceFixture f;
        QVERIFY(f.openPage());
        QVERIFY(f.input()->value().hasData());
        f.server.stop();
        f.container.invalidate(inputRecordsProvider);
        QTRY_VERIFY(f.input()->value().hasError());
        QVERIFY(!f.input()->value().hasData());
    }
};

// Supplies main() for the test class; the moc include below it is needed because the Q_OBJECT
// class lives in this source file.
QTEST_MAIN(TestWorkspaceOperations)
#include "tst_workspace_operations.moc"
