// Metadata in and out through the data entry page, against the real
// orvaneServer: a CSV imported once its dry run has shown what it would do, a
// malformed one refused with its line and column, and the records exported
// whole or as the page's filter selects them.
#include "client/orvane_service_client.h"
#include "dataentry/data_entry_command_bar.h"
#include "dataentry/data_entry_model.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_table.h"
#include "dataentry/export_records_dialog.h"
#include "dataentry/fieldpaths.h"
#include "dataentry/import_metadata_dialog.h"
#include "dataentry/record_filter.h"
#include "state/provider_container.h"
#include "tests/real_server.h"
#include "tests/task_helpers.h"
#include "tools/local_run.h"
#include "workspace/pending_choice.h"
#include "workspace/running_work.h"
#include "workspace/running_work_strip.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace v1 = orvane::v1;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The table's row of the record whose path ends with `end`, or -1.
int rowEndingWith(DataEntryModel *model, const QString &end)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, DataEntryModel::PathColumn).data().toString().endsWith(end))
            return row;
    }
    return -1;
}

} // namespace

class TestMetadataEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void aDryRunShowsWhatApplyThenWrites()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        writeLetters(collection);
        const QString csv = work.filePath("titles.csv");
        // "title" has no dot: it takes the namespace the dialog offers, "dc".
        writeFile(csv, "path,title,dc.creator\r\n"
                       "minutes.txt,Minutes of March,Town clerk\r\n"
                       "letters/to-the-mayor.txt,To the mayor,\r\n"
                       "elsewhere.txt,Nothing,\r\n");

        RealSession session;
        auto &[server, client, container] = session;
        QVERIFY(server.started());
        QVERIFY(addPath(client, collection));
        const QMap<QString, int> ids = inputIds(client);
        QVERIFY(ids.contains("minutes.txt") && ids.contains("to-the-mayor.txt"));

        DataEntryPage page(container);
        page.resize(1200, 800);
        page.show();
        container.read(fieldpathsProvider)->confirmSelection({NodePath{{"dc", "title", 0}}});
        DataEntryModel *model = page.table()->model();
        QTRY_VERIFY_WITH_TIMEOUT(page.table()->showsRows() && rowEndingWith(model, "/minutes.txt") >= 0, 30000);

        page.commandBar()->item("Import metadata...")->trigger();
        QPointer<ImportMetadataDialog> dialog = page.findChild<ImportMetadataDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->namespaceEdit()->text(), QStringLiteral("dc"));
        QCOMPARE(dialog->encodingBox()->currentText(), QStringLiteral("Detect"));
        const QString findings = work.filePath("findings.csv");
        dialog->setPickers(answering(csv), answering(findings));
        QVERIFY(!dialog->dryRunButton()->isEnabled());
        dialog->browseButton()->click();
        QTRY_COMPARE(dialog->pathEdit()->text(), csv);
        QVERIFY(!dialog->applyButton()->isEnabled());

        dialog->dryRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->applyButton()->isEnabled(), 30000);
        const QString summary = dialog->resultView()->toPlainText();
        QVERIFY2(summary.startsWith("Read as UTF-8 (detected"), qPrintable(summary));
        QVERIFY2(summary.contains("separated by commas"), qPrintable(summary));
        QVERIFY2(summary.contains("Dry run: nothing was changed."), qPrintable(summary));
        QVERIFY2(summary.contains("3 rows: 2 matched, 1 matching no record, 0 ambiguous."), qPrintable(summary));
        QVERIFY2(summary.contains("dc.title: 2 records"), qPrintable(summary));
        QVERIFY2(summary.contains("line 4: "), qPrintable(summary));
        QVERIFY(topValues(*recordOf(client, ids["minutes.txt"]), "title").isEmpty());

        // Every finding, not only the first, can be kept.
        QVERIFY(dialog->saveFindingsButton()->isEnabled());
        dialog->saveFindingsButton()->click();
        QTRY_VERIFY(QFile::exists(findings));
        QVERIFY(contents(findings).startsWith("line,finding,file,record,field,value,current\r\n"));

        // Another choice must be checked again before it is applied.
        dialog->encodingBox()->setCurrentIndex(dialog->encodingBox()->findText("UTF-8"));
        QVERIFY(!dialog->applyButton()->isEnabled());
        QVERIFY(dialog->resultView()->toPlainText().isEmpty());
        dialog->dryRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->applyButton()->isEnabled(), 30000);
        QVERIFY(dialog->resultView()->toPlainText().startsWith("Read as UTF-8 (chosen"));

        dialog->applyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ended(container, "import " + csv), 30000);
        const RunningTask *task = ended(container, "import " + csv);
        QCOMPARE(task->state, RunningTask::Done);
        QVERIFY2(task->summary.contains("3 values changed on 2 records."), qPrintable(task->summary));
        // The summary's lines open from Details; the strip on this page shows it.
        RunningTaskRow *row = page.runningWork()->row(task->index);
        QVERIFY(row);
        QVERIFY(!page.runningWork()->isHidden());
        QVERIFY2(row->noticeLabel()->text().startsWith("Metadata import: "), qPrintable(row->noticeLabel()->text()));
        QVERIFY(!row->noticeLabel()->text().contains("Read as"));
        QVERIFY(!row->detailsButton()->isHidden());

        const auto minutes = recordOf(client, ids["minutes.txt"]);
        QVERIFY(minutes);
        QCOMPARE(topValues(*minutes, "title"), QStringList{"Minutes of March"});
        QCOMPARE(topValues(*minutes, "creator"), QStringList{"Town clerk"});
        QCOMPARE(topValues(*recordOf(client, ids["to-the-mayor.txt"]), "title"), QStringList{"To the mayor"});
        // The table fetched its rows again.
        QTRY_COMPARE_WITH_TIMEOUT(
            model->index(rowEndingWith(model, "/minutes.txt"), DataEntryModel::FirstFieldColumn).data().toString(),
            QStringLiteral("Minutes of March"), 30000);
        shutDownAndExpectCleanExit(session);
    }

    void aMalformedFileIsRefusedAndChangesNothing()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        writeLetters(collection);
        const QString csv = work.filePath("broken.csv");
        writeFile(csv, "path,dc.title\r\n"
                       "letters/to-the-mayor.txt,To the mayor\r\n"
                       "minutes.txt,\"Minutes of March\r\n");

        RealSession session;
        auto &[server, client, container] = session;
        QVERIFY(server.started());
        QVERIFY(addPath(client, collection));
        const QMap<QString, int> ids = inputIds(client);

        DataEntryPage page(container);
        page.show();
        page.commandBar()->item("Import metadata...")->trigger();
        QPointer<ImportMetadataDialog> dialog = page.findChild<ImportMetadataDialog *>();
        QVERIFY(dialog);
        // A path typed serves as well as one picked.
        QTest::keyClicks(dialog->pathEdit(), csv);
        QVERIFY(dialog->dryRunButton()->isEnabled());
        dialog->dryRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->resultView()->toPlainText().isEmpty(), 30000);
        const QString shown = dialog->resultView()->toPlainText();
        QCOMPARE(shown, csv + ": line 3, column 13: a quote opened here is never closed");
        // Said once: the line above says only what it means.
        QVERIFY(!dialog->statusLabel()->text().contains("quote"));
        QVERIFY(dialog->statusLabel()->text().contains("nothing was changed"));
        QVERIFY(!dialog->applyButton()->isEnabled());
        QVERIFY(!dialog->saveFindingsButton()->isEnabled());
        QVERIFY(topValues(*recordOf(client, ids["to-the-mayor.txt"]), "title").isEmpty());
        QVERIFY(topValues(*recordOf(client, ids["minutes.txt"]), "title").isEmpty());
        dialog->reject();
        QTRY_VERIFY(!dialog);
        QVERIFY(container.read(runningWorkProvider)->value().isEmpty());
        shutDownAndExpectCleanExit(session);
    }

    void recordsExportWholeOrAsTheFilterSelects()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        writeLetters(collection);
        writeFile(collection + "/plan.md", "# Plan\n");

        RealSession session;
        auto &[server, client, container] = session;
        QVERIFY(server.started());
        QVERIFY(addPath(client, collection));
        QVERIFY(runJob(client, "md5"));
        const QMap<QString, int> ids = inputIds(client);
        QVERIFY(updateField(client, ids["minutes.txt"], "dc", "title", "Minutes of March"));

        DataEntryPage page(container);
        page.show();
        page.commandBar()->item("Export records...")->trigger();
        QPointer<ExportRecordsDialog> dialog = page.findChild<ExportRecordsDialog *>();
        QVERIFY(dialog);
        // Without a query, everything is offered first.
        QVERIFY(dialog->everythingButton()->isChecked());
        const QString all = work.filePath("all.csv");
        dialog->setPicker(answering(all));
        dialog->browseButton()->click();
        QTRY_COMPARE(dialog->pathEdit()->text(), all);
        QCOMPARE(dialog->formatBox()->currentData().toString(), QStringLiteral("csv"));
        dialog->exportButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ended(container, "export " + all), 30000);
        QCOMPARE(ended(container, "export " + all)->state, RunningTask::Done);

        const QStringList lines = QString::fromUtf8(contents(all)).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        const QStringList header = lines.first().split(',');
        QCOMPARE(header.mid(0, 4), (QStringList{"path", "record_type", "size", "modified"}));
        QVERIFY2(header.contains("checksum.MD5"), qPrintable(lines.first()));
        QVERIFY2(header.contains("dc.title"), qPrintable(lines.first()));
        QStringList minutes = lines.filter(collection + "/minutes.txt,");
        QCOMPARE(minutes.size(), 1);
        const QStringList cells = minutes.first().split(',');
        QCOMPARE(cells.value(int(header.indexOf("dc.title"))), QStringLiteral("Minutes of March"));
        QCOMPARE(cells.value(int(header.indexOf("record_type"))), QStringLiteral("file"));
        for (const char *name : {"/letters/to-the-mayor.txt,", "/plan.md,", "/letters,"})
            QCOMPARE(lines.filter(collection + name).size(), 1);

        // The page's filter: its query picks the text files of the input.
        container.read(queryStringProvider)->set(QStringLiteral("Extension=txt"));
        page.commandBar()->item("Export records...")->trigger();
        dialog = page.findChild<ExportRecordsDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->filteredButton()->isChecked());
        QVERIFY2(dialog->filteredButton()->text().contains("Extension=txt"), qPrintable(dialog->filteredButton()->text()));
        const QString texts = work.filePath("texts.jsonl");
        QTest::keyClicks(dialog->pathEdit(), texts);
        QCOMPARE(dialog->formatBox()->currentData().toString(), QStringLiteral("jsonl"));
        dialog->exportButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(ended(container, "export " + texts), 30000);
        QCOMPARE(ended(container, "export " + texts)->state, RunningTask::Done);
        QStringList paths;
        for (const QByteArray &line : contents(texts).split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument record = QJsonDocument::fromJson(line, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            paths.append(record.object().value("path").toString());
        }
        paths.sort();
        QCOMPARE(paths, (QStringList{collection + "/letters/to-the-mayor.txt", collection + "/minutes.txt"}));
        shutDownAndExpectCleanExit(session);
    }
};

QTEST_MAIN(TestMetadataEndToEnd)
#include "tst_metadata_end_to_end.moc"
