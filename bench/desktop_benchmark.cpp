// How the desktop application copes with a collection of 100,000 files:
//  - the time from a whole input listing's arrival on the GUI thread to the
//    input tree shown (model built, every node expanded, one paint);
//  - the longest stall of the GUI thread's event loop while the real
//    orvaneServer ingests the collection and the application waits for the
//    task, fetches the listing and shows it;
//  - `find` over the same folder, for scale.
// Usage: desktop_benchmark [FILES] (default 100000); runs offscreen. A step
// that fails (find, the server, the ingest, a wait that runs out, a listing
// short of the collection) stops it with an error instead of figures.
#include "client/orvane_service_client.h"
#include "tools/local_run.h"
#include "tools/stall_meter.h"
#include "state/provider_container.h"
#include "workspace/input_records.h"
#include "workspace/pending_choice.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_tree.h"
#include "workspace/records_tree_view.h"
#include "workspace/workspace_providers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace v1 = orvane::v1;

namespace {

// Folders of 100 files each.
void makeCollection(const QString &root, int files)
{
    for (int folder = 0; folder * 100 < files; ++folder) {
        const QString dir = root + QStringLiteral("/folder-%1").arg(folder, 4, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int file = 0; file < 100 && folder * 100 + file < files; ++file) {
            const QByteArray path = (dir + QStringLiteral("/file-%1.txt").arg(file, 3, 10, QLatin1Char('0'))).toLocal8Bit();
            ::close(::open(path.constData(), O_CREAT | O_WRONLY, 0644));
        }
    }
}

int countNodes(const v1::ListRecordsResponse &node)
{
    int count = 1;
    for (const auto &child : node.children())
        count += countNodes(child);
    return count;
}

// Prints why the benchmark stopped; 1, for main to return.
int fail(const QString &why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "desktop_benchmark: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir work;
    if (!work.isValid())
        return fail(QStringLiteral("no temporary folder: %1").arg(work.errorString()));
    const QString collection = work.filePath(QStringLiteral("collection"));
    QElapsedTimer clock;
    clock.start();
    makeCollection(collection, files);
    std::printf("made %d files in %d folders in %.1f s\n", files, (files + 99) / 100, clock.elapsed() / 1e3);

    QProcess find;
    clock.restart();
    find.start(QStringLiteral("find"), {collection});
    if (!find.waitForFinished(-1))
        return fail(QStringLiteral("find: %1").arg(find.errorString()));
    if (find.exitStatus() != QProcess::NormalExit || find.exitCode() != 0)
        return fail(QStringLiteral("find exited with status %1: %2")
                        .arg(find.exitCode())
                        .arg(QString::fromLocal8Bit(find.readAllStandardError()).trimmed()));
    const double findMs = clock.nsecsElapsed() / 1e6;

    const int port = freePort();
    QProcess server;
    server.setProgram(QStringLiteral(ORVANE_SERVER_BINARY));
    server.setArguments({QStringLiteral("-port"), QString::number(port)});
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    if (!server.waitForStarted())
        return fail(QStringLiteral("orvaneServer did not start: %1").arg(server.errorString()));

    OrvaneServiceClient client(QStringLiteral("localhost:%1").arg(port));
    client.setWaitsForServerAtStart(true);
    ProviderContainer container(&client);
    // Arrival to shown: from the moment the listing is handed to the GUI
    // thread (the provider announces it, before the tree hears of it) to the
    // end of the first paint.
    InputRecords *records = container.read(inputRecordsProvider);
    QElapsedTimer arrival;
    QObject probe;
    QObject::connect(records, &ProviderElement::changed, &probe, [&] { arrival.start(); });
    InputRecordsTree tree(container);
    tree.resize(800, 900);
    tree.show();
    if (!waitFor([&] {
            if (container.find(inputRecordsProvider)->value().hasError())
                container.invalidate(inputRecordsProvider);
            return tree.showsTree();
        }, 30000))
        return fail(QStringLiteral("the empty input tree was not shown within 30 s"));

    StallMeter stalls;
    bool added = false;
    bool addSucceeded = false;
    clock.restart();
    stalls.start();
    auto *choice = new PendingChoice;
    records->putFilePath(choice, [&](bool succeeded) {
        added = true;
        addSucceeded = succeeded;
    });
    choice->choose({collection});
    // The tree's own observer ran inside the announcement; what is left is the
    // paint of the first screen.
    if (!waitFor([&] { return added && records->value().hasData() && tree.model()->rowCount(tree.model()->rootIndex()) > 0; },
                 600000))
        return fail(QStringLiteral("the collection was not ingested and shown within 10 minutes"));
    if (!addSucceeded)
        return fail(QStringLiteral("adding the collection failed"));
    tree.view()->viewport()->repaint();
    const double shownMs = arrival.nsecsElapsed() / 1e6;
    const double wholeMs = clock.nsecsElapsed() / 1e6;
    const double stallMs = stalls.stop();
    const int shownNodes = countNodes(*records->value().data().root);
    // The input root, the collection's folder, its folders and its files.
    const int collectionNodes = 2 + (files + 99) / 100 + files;
    if (shownNodes != collectionNodes)
        return fail(QStringLiteral("the listing shown holds %1 records; the collection has %2")
                        .arg(shownNodes)
                        .arg(collectionNodes));

    std::printf("listing of %d records: arrival to tree shown %.0f ms (target < 2000 ms)\n", shownNodes, shownMs);
    std::printf("ingest, wait, fetch and show: %.0f ms; longest event-loop stall %.0f ms\n", wholeMs, stallMs);
    std::printf("find over the same folder: %.0f ms\n", findMs);

    bool stopped = false;
    client.shutdown(v1::ShutdownRequest(), &container, [&](const auto &) { stopped = true; });
    waitFor([&] { return stopped; }, 30000);
    server.waitForFinished(30000);
    return 0;
}
