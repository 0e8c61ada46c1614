// How the data entry table copes with an input graph of a million records,
// served by the in-process fake server, which makes each page when it is asked
// for (nothing is built up front):
//  - the time from showing the table to its first rows on screen;
//  - the requests made: exactly one CountRecords, and one ListRecords for each
//    page that was on screen, while scrolling from the top to row 900,000 in
//    steps and waiting for the rows at each stop;
//  - the time from a scroll to its rows shown, and the longest stall of the
//    GUI thread's event loop while opening and while scrolling.
// Usage: data_entry_benchmark [RECORDS] [STEPS] (defaults 1000000 and 50);
// runs offscreen. Stops with an error instead of figures when rows never
// arrive, when the table offers other than RECORDS rows, or when a request
// was made for a page never shown.
#include "client/orvane_service_client.h"
#include "dataentry/data_entry_model.h"
#include "dataentry/data_entry_providers.h"
#include "dataentry/data_entry_table.h"
#include "dataentry/fieldpaths.h"
#include "state/provider_container.h"
#include "tests/fake_orvane_service.h"
#include "tools/local_run.h"
#include "tools/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace v1 = orvane::v1;

namespace {

// Page p of a graph of `records` files in folders of 1,000, with a value per
// requested column.
FakeOrvaneService::PageSource collectionPages(int records)
{
    return [records](const v1::ListRecordsRequest &request) {
        v1::ListRecordsResponse root;
        root.set_id(1);
        root.set_typ(v1::RECORD_TYPE_ROOT);
        const int first = (request.page() - 1) * entriesPerPage;
        for (int row = first; row < std::min(first + entriesPerPage, records); ++row) {
            v1::ListRecordsResponse *child = root.add_children();
            child->set_id(3 + row);
            child->set_typ(v1::RECORD_TYPE_FILE);
            char path[64];
            std::snprintf(path, sizeof path, "/collection/folder-%04d/file-%03d.txt", row / 1000, row % 1000);
            child->set_name(path);
            for (int column = 0; column < request.fields_size(); ++column)
                child->add_fields()->set_value(column == 0 ? path + 24 : "");
        }
        return root;
    };
}

bool rowsShown(ProviderContainer &container, DataEntryTable &table)
{
    if (!table.showsRows() || table.model()->shownPages().isEmpty())
        return false;
    for (int page : table.model()->shownPages()) {
        const DataEntry *entry = container.find(dataEntryProvider(page));
        if (!entry || !entry->value().hasData() || entry->value().isLoading())
            return false;
    }
    return true;
}

// Prints why the benchmark stopped; 1, for main to return.
int fail(const QString &why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "data_entry_benchmark: %s\n", qPrintable(why));
    return 1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int steps = std::max(argc > 2 ? std::atoi(argv[2]) : 50, 1);
    const int target = std::min(900000, records - 1);

    FakeServer server;
    // The server counts the root too.
    server.service().setCount(records + 1);
    server.service().setPageSource(collectionPages(records));
    OrvaneServiceClient client(server.target());
    ProviderContainer container(&client);
    container.read(fieldpathsProvider)->confirmSelection(
        {{{"orvane", "input_name", 0}}, {{"orvane", "checksum", 0}, {"orvane", "hash", 0}}});

    StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    DataEntryTable table(container);
    table.resize(1000, 900);
    table.show();
    if (!waitFor([&] { return rowsShown(container, table); }))
        return fail(QStringLiteral("the first rows never arrived"));
    const double firstRowsMs = clock.nsecsElapsed() / 1e6;
    const double openingStallMs = stalls.stop();
    const int rows = table.model()->rowCount();
    if (rows != records)
        return fail(QStringLiteral("the table offers %1 rows for %2 records").arg(rows).arg(records));
    stalls.start();

    // Each page counted once for every time it came on screen: a page shown
    // at two stops in a row stays fetched, one that left is fetched anew.
    std::multiset<int> shownPages;
    QList<int> previous = table.model()->shownPages();
    shownPages.insert(previous.begin(), previous.end());
    std::vector<double> scrollMs;
    for (int step = 1; step <= steps; ++step) {
        const int row = int(qint64(target) * step / steps);
        clock.restart();
        table.view()->scrollTo(table.model()->index(row, 0), QAbstractItemView::PositionAtTop);
        if (!waitFor([&] { return table.model()->shownPages().contains(DataEntryModel::pageOfRow(row))
                                  && rowsShown(container, table); }))
            return fail(QStringLiteral("the rows at %1 never arrived").arg(row));
        scrollMs.push_back(clock.nsecsElapsed() / 1e6);
        const QList<int> shown = table.model()->shownPages();
        for (int page : shown) {
            if (!previous.contains(page))
                shownPages.insert(page);
        }
        previous = shown;
    }
    const double scrollingStallMs = stalls.stop();
    const int topRow = table.view()->rowAt(0);

    std::multiset<int> requested;
    for (const auto &request : server.service().requests<v1::ListRecordsRequest>("ListRecords"))
        requested.insert(request.page());
    const int counts = server.service().count("CountRecords");
    if (counts != 1 || requested != shownPages)
        return fail(QStringLiteral("requests: %1 CountRecords, %2 ListRecords for %3 page showings; "
                                   "expected one CountRecords and one ListRecords per page shown")
                        .arg(counts)
                        .arg(requested.size())
                        .arg(shownPages.size()));

    std::printf("graph of %d records: %d rows offered\n", records, rows);
    std::printf("show to first rows: %.0f ms\n", firstRowsMs);
    std::printf("scrolled to row %d in %d steps (top row now %d)\n", target, steps, topRow);
    std::printf("requests: %d CountRecords, %zu ListRecords for %zu page showings (one per page shown)\n",
                counts, requested.size(), shownPages.size());
    std::printf("scroll to rows shown: median %.1f ms, worst %.1f ms\n", median(scrollMs),
                *std::max_element(scrollMs.begin(), scrollMs.end()));
    std::printf("longest event-loop stall: %.1f ms while opening, %.1f ms while scrolling\n", openingStallMs,
                scrollingStallMs);
    return 0;
}
