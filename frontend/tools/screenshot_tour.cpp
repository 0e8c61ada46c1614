// Takes the README's pictures: starts orvaneServer (from beside this program)
// on a free port, opens the application's window on a small sample
// collection, arranges it as a user would, and saves the workspace and a
// details dialog as PNG files in the folder given as the only argument.
#include "client/orvane_service_client.h"
#include "tools/local_run.h"
#include "details/record_details_dialog.h"
#include "home/home_page.h"
#include "my_app.h"
#include "state/provider_container.h"
#include "theme.h"
#include "workspace/input_records.h"
#include "workspace/output_records.h"
#include "workspace/pending_choice.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_page.h"
#include "workspace/records_tree.h"
#include "workspace/workspace_providers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

void makeCollection(const QString &root)
{
    const char *files[] = {
        "Council minutes/1998/1998-03-12 minutes.pdf", "Council minutes/1998/1998-06-04 minutes.pdf",
        "Council minutes/1999/1999-01-21 minutes.pdf", "Council minutes/1999/agenda.docx",
        "Correspondence/letter to the mayor.txt", "Correspondence/reply from the ministry.pdf",
        "Photographs/harbour 1954.tif", "Photographs/market day.jpg", "Photographs/town hall.jpg",
        "inventory.xlsx", "README.txt"};
    for (const char *file : files)
        writeFile(root + QLatin1Char('/') + QLatin1String(file), QByteArray("sample content of ") + file);
}

QModelIndex findNamed(const RecordTreeModel *model, const QString &name, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
        if (const QModelIndex below = findNamed(model, name, index); below.isValid())
            return below;
    }
    return {};
}

PendingChoice *answered(const QString &path)
{
    auto *choice = new PendingChoice;
    QMetaObject::invokeMethod(choice, [choice, path] { choice->choose({path}); }, Qt::QueuedConnection);
    return choice;
}

int fail(const char *step)
{
    std::fprintf(stderr, "screenshot tour: %s did not happen\n", step);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(target);
    applyLightTheme(app);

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
    if (!server.waitForStarted())
        return fail("starting orvaneServer");

    OrvaneServiceClient client(QStringLiteral("localhost:%1").arg(port));
    client.setWaitsForServerAtStart(true);
    ProviderContainer container(&client);
    MyApp window(container);
    window.resize(1280, 720);
    window.show();
    auto *page = qobject_cast<RecordsPage *>(window.homePage()->body());
    if (!waitFor([&] {
            if (container.find(inputRecordsProvider)->value().hasError())
                container.invalidate(inputRecordsProvider);
            if (container.find(outputRecordsProvider)->value().hasError())
                container.invalidate(outputRecordsProvider);
            return page->inputTree()->showsTree() && page->outputTree()->showsTree();
        }))
        return fail("the first listing");

    bool added = false;
    container.read(inputRecordsProvider)->putFilePath(answered(collection), [&](bool) { added = true; });
    bool hashed = false;
    if (!waitFor([&] { return added; }))
        return fail("adding the collection");
    container.read(inputRecordsProvider)->putAction(QStringLiteral("md5"), [&](auto) { hashed = true; });
    if (!waitFor([&] { return hashed; }))
        return fail("the checksum job");
    const RecordTreeModel *input = page->inputTree()->model();
    if (!waitFor([&] { return findNamed(input, QStringLiteral("Correspondence")).isValid(); }))
        return fail("the input listing");

    page->inputTree()->model()->setData(findNamed(input, QStringLiteral("Correspondence")), Qt::Checked,
                                        Qt::CheckStateRole);
    page->toOutputButton()->click();
    bool located = false;
    container.read(outputRecordsProvider)->putOutputDir(answered(out), [&](bool) { located = true; });
    const RecordTreeModel *output = page->outputTree()->model();
    if (!waitFor([&] { return located && findNamed(output, QStringLiteral("letter to the mayor.txt")).isValid(); }))
        return fail("the move to the output");
    bool arranged = false;
    const int letter = output->recordId(findNamed(output, QStringLiteral("letter to the mayor.txt")));
    container.read(outputRecordsProvider)->addParent(letter, [&](bool) { arranged = true; });
    if (!waitFor([&] { return arranged && !container.find(outputRecordsProvider)->value().isLoading(); }))
        return fail("adding a parent");
    page->inputTree()->model()->setData(findNamed(input, QStringLiteral("1999")), Qt::Checked, Qt::CheckStateRole);
    page->inputTree()->model()->setData(findNamed(input, QStringLiteral("market day.jpg")), Qt::Checked,
                                        Qt::CheckStateRole);
    waitFor([] { return false; }, 300);
    if (!window.grab().save(target + QStringLiteral("/workspace.png")))
        return fail("saving workspace.png");

    const int minutes = input->recordId(findNamed(input, QStringLiteral("1998-03-12 minutes.pdf")));
    RecordDetailsDialog dialog(container, minutes, &window);
    dialog.resize(560, 600);
    dialog.show();
    if (!waitFor([&] { return dialog.isLoaded(); }))
        return fail("the record details");
    waitFor([] { return false; }, 300);
    if (!dialog.grab().save(target + QStringLiteral("/details.png")))
        return fail("saving details.png");
    dialog.close();

    window.close();
    if (!waitFor([&] { return !window.isVisible(); }))
        return fail("the exit handshake");
    server.waitForFinished(30000);
    return 0;
}
