// Takes the README's pictures: starts orvaneServer (from beside this program)
// on a free port, opens the application's window on a small sample
// collection, arranges it as a user would, and saves the workspace, a details
// dialog, the data entry page, the schema dialog, the analysis page and the
// running-work strip as PNG files in the folder given as the only argument.
#include "analysis/analysis_item.h"
#include "analysis/analysis_page.h"
#include "analysis/feature_list.h"
#include "analysis/report_view.h"
#include "client/orvane_service_client.h"
#include "dataentry/data_entry_model.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_table.h"
#include "dataentry/fieldpaths.h"
#include "dataentry/record_filter.h"
#include "dataentry/schema_details.h"
#include "details/metadata_tree_view.h"
#include "tools/local_run.h"
#include "details/record_details_dialog.h"
#include "home/home_page.h"
#include "home/pane_selection.h"
#include "my_app.h"
#include "state/provider_container.h"
#include "theme.h"
#include "workspace/bag_metadata_form.h"
#include "workspace/input_records.h"
#include "workspace/output_records.h"
#include "workspace/pending_choice.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_page.h"
#include "workspace/records_tree.h"
#include "workspace/running_work_strip.h"
#include "workspace/workspace_providers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

// Makes the parent folders first, because QFile does not create them. The file is closed on
// return, so its contents are written out before a caller opens it again.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

// Each file opens the way its format does, so that identification has
// something to find and the analysis page something to show.
QByteArray sampleContent(const QString &name)
{
    // Apart from the plain text at the end, contents depend on the ending alone. Files that share
    // one of the four endings below are therefore equal byte for byte and get equal checksums, as
    // the three .jpg files do.
    const QByteArray padding(200, ' ');
    if (name.endsWith(QLatin1String(".pdf")))
        return "%PDF-1.4\n" + padding + "\n%%EOF\n";
    // The lengths are spelled out because these headers hold zero bytes, where a QByteArray made
    // from the bare literal would stop: of the 13 bytes here only the first 4 would be left.
    if (name.endsWith(QLatin1String(".jpg")))
        return QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13) + padding + QByteArray("\xFF\xD9", 2);
    if (name.endsWith(QLatin1String(".tif"))) {
        // A Kodak camera's TIFF: identified both as TIFF and as the Kodak variant.
        return QByteArray("MM\0*", 4) + QByteArray(60, '\0') + "This image file was created by a Kodak DCS"
               + QByteArray(5, '\0') + "digital camera.";
    }
    if (name.endsWith(QLatin1String(".png")))
        return QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\0IEND\xAE\x42\x60\x82", 28);
    // Names ending in .docx, .xlsx and .txt come here too. The name is part of the text, so these
    // files differ from one another.
    return "Sample content of " + name.toUtf8() + "\n";
}

// Writes each file and then sets its modification time, in that order, since a later write would
// stamp it with the present time. The folders follow from the paths, as writeFile makes them.
void makeCollection(const QString &root)
{
    const char *files[] = {
        "Council minutes/1998/1998-03-12 minutes.pdf", "Council minutes/1998/1998-06-04 minutes.pdf",
        "Council minutes/1999/1999-01-21 minutes.pdf", "Council minutes/1999/agenda.docx",
        "Correspondence/letter to the mayor.txt", "Correspondence/reply from the ministry.pdf",
        "Photographs/harbour 1954.tif", "Photographs/harbour 1955.tif", "Photographs/market day.jpg",
        "Photographs/town hall.jpg", "Photographs/town hall (copy).jpg", "Photographs/plan of the square.png",
        "inventory.xlsx", "README.txt"};
    // Spread over several months, as a real collection is, for the dates chart.
    int month = 0;
    for (const char *file : files) {
        const QString name = QLatin1String(file);
        writeFile(root + QLatin1Char('/') + name, sampleContent(name));
        QFile written(root + QLatin1Char('/') + name);
        // setFileTime works only on an open file. ReadWrite keeps the contents, where WriteOnly
        // alone would empty the file.
        if (written.open(QIODevice::ReadWrite)) {
            written.setFileTime(QDateTime(QDate(2023, 1, 15).addMonths(month), QTime(10, 0)),
                                QFileDevice::FileModificationTime);
        }
        // The step alternates between 1 and 2 months, which gives the offsets 0, 1, 3, 4, 6, 7 and
        // so on up to 19 for the fourteenth file: from January 2023 to August 2024.
        month += 1 + month % 3;
    }
}

// Plays the user's part in choosing a path. The answer is queued and given from the event loop, so
// the caller has the object in hand and can connect to it first. The choice is also the context of
// the queued call, which Qt drops if the object is deleted before.
PendingChoice *answered(const QString &path)
{
    auto *choice = new PendingChoice;
    QMetaObject::invokeMethod(choice, [choice, path] { choice->choose({path}); }, Qt::QueuedConnection);
    return choice;
}

// Pictures live in the repository: each is kept under about 250 KB, in 256
// colours where full colour would be larger.
bool savePicture(const QPixmap &picture, const QString &path)
{
    constexpr qint64 largest = 240 * 1024;
    const QImage image = picture.toImage();
    // For PNG, quality 0 asks Qt for the strongest compression. It costs time but no detail, as
    // the format is lossless.
    if (!image.save(path, "PNG", 0))
        return false;
    if (QFileInfo(path).size() <= largest)
        return true;
    // Writes the 256-colour picture over the larger one and measures again. If it is still above
    // 245760 bytes the result is false, though the file stays in the folder.
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AutoColor).save(path, "PNG", 0)
           && QFileInfo(path).size() <= largest;
}

// Returns the exit code as well as printing, so that main can leave with a single return. Wrong
// usage has a code of its own, 2.
int fail(const char *step)
{
    std::fprintf(stderr, "screenshot tour: %s did not happen\n", step);
    return 1;
}

} // namespace

// Runs as one long script on the event loop: a step starts an action, a callback or the state of a
// view shows its end, and waitFor handles events until then. The order counts, because later steps
// use what earlier ones left: the letter must be in the output before it gets a parent, and the
// checksums and formats must be there before the data entry and analysis pages are pictured. A
// required step that runs out of time ends the program through fail.
int main(int argc, char **argv)
{
    // Built before argc is checked, because QApplication takes out the options it knows, such as
    // -platform, and leaves the folder as the one argument.
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(target);
    applyLightTheme(app);

    // Declared ahead of the server process and so destroyed after it: the sample files are removed
    // only once the server is gone.
    QTemporaryDir work;
    const QString collection = work.filePath(QStringLiteral("Town archive"));
    makeCollection(collection);
    const QString out = work.filePath(QStringLiteral("transfer-2024-07"));
    QDir().mkpath(out);

    const int port = freePort();
    QProcess server;
    server.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/orvaneServer"));
    server.setArguments({QStringLiteral("-port"), QString::number(port)});
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    // This shows that the process was launched, not that it listens yet. The wait for the first
    // listing covers the time between.
    if (!server.waitForStarted())
        return fail("starting orvaneServer");

    OrvaneServiceClient client(QStringLiteral("localhost:%1").arg(port));
    client.setWaitsForServerAtStart(true);
    ProviderContainer container(&client);
    MyApp window(container);
    window.resize(1280, 720);
    window.show();
    auto *page = qobject_cast<RecordsPage *>(window.homePage()->body());
    // Polls until both trees are on show. A listing that ended in an error is invalidated on each
    // pass, so that one early failure does not last until the time runs out.
    if (!waitFor([&] {
            if (container.find(inputRecordsProvider)->value().hasError())
                container.invalidate(inputRecordsProvider);
            if (container.find(outputRecordsProvider)->value().hasError())
                container.invalidate(outputRecordsProvider);
            return page->inputTree()->showsTree() && page->outputTree()->showsTree();
        }))
        return fail("the first listing");

    bool added = false;
    // The callback ignores its bool: added means that the call has ended, not that it succeeded.
    // Whether the files arrived shows below, when the tree must hold the Correspondence folder.
    container.read(inputRecordsProvider)->putFilePath(answered(collection), [&](bool) { added = true; });
    bool hashed = false;
    if (!waitFor([&] { return added; }))
        return fail("adding the collection");
    container.read(inputRecordsProvider)->putAction(QStringLiteral("md5"), [&](auto) { hashed = true; });
    if (!waitFor([&] { return hashed; }))
        return fail("the checksum job");
    const RecordTreeModel *input = page->inputTree()->model();
    // The end of the job and the update of the tree are separate events, so the row is awaited
    // before its index is used.
    if (!waitFor([&] { return input->findNamed(QStringLiteral("Correspondence")).isValid(); }))
        return fail("the input listing");

    // The box is ticked through the model, as a click in the tree would do, and must be ticked
    // before the button is pressed.
    page->inputTree()->model()->setData(input->findNamed(QStringLiteral("Correspondence")), Qt::Checked,
                                        Qt::CheckStateRole);
    page->toOutputButton()->click();
    bool located = false;
    container.read(outputRecordsProvider)->putOutputDir(answered(out), [&](bool) { located = true; });
    const RecordTreeModel *output = page->outputTree()->model();
    // The letter lies inside the ticked folder, so finding it in the output tree shows that the
    // folder came over with its contents. The callback alone would not tell that.
    if (!waitFor([&] { return located && output->findNamed(QStringLiteral("letter to the mayor.txt")).isValid(); }))
        return fail("the move to the output");
    bool arranged = false;
    // The record's id is kept rather than its index, since an index may no longer be valid once
    // the tree changes.
    const int letter = output->recordId(output->findNamed(QStringLiteral("letter to the mayor.txt")));
    container.read(outputRecordsProvider)->addParent(letter, [&](bool) { arranged = true; });
    // The listing may be loading again when the callback comes, and the next picture needs the new
    // arrangement, so both are awaited.
    if (!waitFor([&] { return arranged && !container.find(outputRecordsProvider)->value().isLoading(); }))
        return fail("adding a parent");
    // No action follows these two ticks; they stay set so that the picture shows a selection.
    page->inputTree()->model()->setData(input->findNamed(QStringLiteral("1999")), Qt::Checked, Qt::CheckStateRole);
    page->inputTree()->model()->setData(input->findNamed(QStringLiteral("market day.jpg")), Qt::Checked,
                                        Qt::CheckStateRole);
    // The condition is never true, so this only runs the event loop for 300 ms and lets pending
    // layout and painting finish. The false it returns is expected and ignored, here and in the
    // later waits of this form.
    waitFor([] { return false; }, 300);
    if (!savePicture(window.grab(), target + QStringLiteral("/workspace.png")))
        return fail("saving workspace.png");

    const int minutes = input->recordId(input->findNamed(QStringLiteral("1998-03-12 minutes.pdf")));
    RecordDetailsDialog dialog(container, minutes, &window);
    dialog.resize(560, 600);
    // show() returns at once, where exec() would hold the script in a loop of its own until the
    // dialog closed.
    dialog.show();
    if (!waitFor([&] { return dialog.isLoaded(); }))
        return fail("the record details");
    waitFor([] { return false; }, 300);
    if (!savePicture(dialog.grab(), target + QStringLiteral("/details.png")))
        return fail("saving details.png");
    dialog.close();

    // The bag metadata form under a profile of the receiving archive: its
    // required fields first, one with its allowed values, the missing marked.
    const QString profile = work.filePath(QStringLiteral("town-archive-profile.json"));
    writeFile(profile,
              "{\"BagIt-Profile-Info\": {\"BagIt-Profile-Identifier\": \"https://example.org/town-archive.json\","
              " \"BagIt-Profile-Version\": \"1.4.0\", \"Source-Organization\": \"Town archive\", \"Version\": \"1\"},"
              " \"Bag-Info\": {\"Source-Organization\": {\"required\": true,"
              " \"values\": [\"Town archive\", \"County record office\"]},"
              " \"Contact-Name\": {\"required\": true},"
              " \"External-Description\": {\"recommended\": true}},"
              " \"Accept-BagIt-Version\": [\"1.0\"]}");
    bool profiled = false;
    {
        orvane::v1::UpdateFieldRequest request;
        request.set_id(2);
        request.set_overwrite(true);
        request.mutable_field()->set_namespace_("bagit");
        request.mutable_field()->set_name("profile");
        // The field's value is the path of the profile file, not its text, so the file has to be
        // written before the request is sent.
        request.mutable_field()->set_value(profile.toStdString());
        client.updateField(request, &window, [&](const auto &) { profiled = true; });
    }
    // The form is created only after the reply, so that it loads with the profile already set. The
    // callback does not look at what the reply says.
    if (!waitFor([&] { return profiled; }))
        return fail("setting the bag profile");
    BagMetadataForm bagForm(container, &window);
    bagForm.resize(560, 420);
    bagForm.show();
    if (!waitFor([&] { return bagForm.isLoaded(); }))
        return fail("the bag metadata form");
    waitFor([] { return false; }, 300);
    if (!savePicture(bagForm.grab(), target + QStringLiteral("/bag-metadata.png")))
        return fail("saving bag-metadata.png");
    bagForm.close();

    // A second checksum and the formats, for the columns and the charts.
    bool sha = false;
    container.read(inputRecordsProvider)->putAction(QStringLiteral("sha256"), [&](auto) { sha = true; });
    // Each job is awaited before the next is sent. The md5 checksum was made first, so this one
    // comes second, and the field path chosen below counts on that.
    if (!waitFor([&] { return sha; }))
        return fail("the second checksum job");
    bool identified = false;
    container.read(inputRecordsProvider)->putAction(QStringLiteral("sondrel"), [&](auto) { identified = true; });
    if (!waitFor([&] { return identified; }))
        return fail("the identification job");

    // Data entry: files only, with the name and the second checksum's hash.
    container.read(recordTypesProvider)->set(1);
    // Each inner list is one path from the outer field inwards: the first names a single field,
    // the second a hash within a checksum. Their order is the order of the columns.
    container.read(fieldpathsProvider)->confirmSelection(
        {{{QStringLiteral("orvane"), QStringLiteral("input_name"), 0}},
         {{QStringLiteral("orvane"), QStringLiteral("checksum"), 1}, {QStringLiteral("orvane"), QStringLiteral("hash"), 1}}});
    container.read(paneSelectionProvider)->set(2);
    // The body is cast right after the pane is set, with no wait between, so the switch has to be
    // complete when set() returns. The cast gives null if another page is showing.
    auto *entry = qobject_cast<DataEntryPage *>(window.homePage()->body());
    if (!entry)
        return fail("the data entry page");
    const DataEntryModel *rows = entry->table()->model();
    // A visible table is not enough: row 0 must have a record, and its second field column, the
    // hash, must hold some text. Otherwise the picture could show empty cells.
    if (!waitFor([&] {
            return entry->table()->showsRows() && rows->recordId(0) >= 0
                   && !rows->index(0, DataEntryModel::FirstFieldColumn + 1).data().toString().isEmpty();
        }))
        return fail("the data entry rows");
    waitFor([] { return false; }, 300);
    if (!savePicture(window.grab(), target + QStringLiteral("/dataentry.png")))
        return fail("saving dataentry.png");

    SchemaDetails schema(container, &window);
    schema.resize(560, 640);
    schema.show();
    if (!waitFor([&] { return schema.isLoaded(); }))
        return fail("the schema");
    // Expanding reaches only the nodes that are there, so it comes after the schema has loaded.
    schema.schemaView()->expandAll();
    waitFor([] { return false; }, 300);
    if (!savePicture(schema.grab(), target + QStringLiteral("/schema.png")))
        return fail("saving schema.png");
    schema.close();

    // Analysis: every section with its chart and its list.
    container.read(paneSelectionProvider)->set(1);
    auto *analysis = qobject_cast<AnalysisPage *>(window.homePage()->body());
    if (!analysis)
        return fail("the analysis page");
    // The test for an empty list matters, because the loop would otherwise pass with no sections
    // at all. Each section must then have the content of both its chart and its list.
    if (!waitFor([&] {
            if (!analysis->intro() || analysis->sections().isEmpty())
                return false;
            for (const AnalysisItem *section : analysis->sections()) {
                if (!section->chart()->content() || !section->featureList()->content())
                    return false;
            }
            return true;
        }))
        return fail("the analysis sections");
    waitFor([] { return false; }, 500);
    if (!savePicture(window.grab(), target + QStringLiteral("/analysis.png")))
        return fail("saving analysis.png");
    // Grabs the widget inside the scroll area rather than the area itself, so the picture also
    // holds the sections scrolled out of view.
    auto *column = analysis->findChild<QScrollArea *>();
    if (!column || !column->widget() || !savePicture(column->widget()->grab(), target + QStringLiteral("/analysis-sections.png")))
        return fail("saving analysis-sections.png");

    // The running-work strip, while a checksum reads a large disc image (all
    // holes, so it costs no disc space).
    const QString scans = collection + QStringLiteral("/Scans");
    // Made only now, so that the earlier jobs over the collection did not have to read the large
    // image.
    QDir().mkpath(scans);
    {
        QFile image(scans + QStringLiteral("/reading room scans.iso"));
        // The cast comes before the shift because 8 << 30 is 8589934592, which does not fit a
        // 32-bit int.
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(8) << 30))
            return fail("making the disc image");
    }
    container.read(paneSelectionProvider)->set(0);
    // Fetched again, since the pane was switched twice after page was first set and the old
    // pointer may not be the page now shown.
    page = qobject_cast<RecordsPage *>(window.homePage()->body());
    if (!page)
        return fail("the workspace page");
    bool rescanned = false;
    container.read(inputRecordsProvider)->putFilePath(answered(scans), [&](bool) { rescanned = true; });
    if (!waitFor([&] { return rescanned; }))
        return fail("adding the scans");
    // The callback is empty because no step waits for this job to end: it is pictured while
    // running and then cancelled.
    container.read(inputRecordsProvider)->putAction(QStringLiteral("sha512"), [](auto) {});
    RunningTaskRow *running = nullptr;
    // Looks for a row that can still be cancelled and whose label names this checksum, so that a
    // row of another job is not taken. Numbers without a row give null and are passed over. If
    // several rows match, the highest number wins. The wait is twice the default.
    if (!waitFor([&] {
            // Rows are kept by the server's task number.
            for (int task = 0; task < 64; ++task) {
                RunningTaskRow *row = page->runningWork()->row(task);
                if (row && row->cancelButton()->isVisible()
                    && row->whatLabel()->text().startsWith(QStringLiteral("SHA512")))
                    running = row;
            }
            return running != nullptr;
        }, 60000))
        return fail("the running checksum");
    // A bar with some length to it, where the image takes long enough.
    waitFor([&] { return running->progressBar()->value() > running->progressBar()->maximum() / 20; }, 3000);
    // Taken whether or not the bar passed a twentieth of its maximum, say 50 of 1000, within the 3
    // seconds above. That wait only makes for a better picture, so its result is ignored.
    if (!savePicture(page->runningWork()->grab(), target + QStringLiteral("/running-work.png")))
        return fail("saving running-work.png");
    running->cancelButton()->click();

    // The window may stay visible for a while after close(), so the event loop has to keep running
    // until it is hidden.
    window.close();
    if (!waitFor([&] { return !window.isVisible(); }))
        return fail("the exit handshake");
    // No stop signal is sent from here; the server gets up to 30 seconds to end by itself. If it
    // is still running then, the QProcess destructor kills it.
    server.waitForFinished(30000);
    return 0;
}
