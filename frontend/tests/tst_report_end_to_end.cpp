// The accession report from the analysis page, against the real orvaneServer:
// as HTML, the server's XHTML with every section; as PDF, drawn here, its
// pages and text read back with poppler's tools; a PDF cancelled or one that
// cannot be written leaves nothing behind, the latter failing plainly.
#include "analysis/analysis_command_bar.h"
#include "analysis/analysis_page.h"
#include "analysis/report_pdf.h"
#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "tests/file_pickers.h"
#include "tests/real_server.h"
#include "tests/task_helpers.h"
#include "tools/local_run.h"
#include "workspace/pending_choice.h"
#include "workspace/running_work.h"
#include "workspace/running_work_strip.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QXmlStreamReader>

namespace {

// Two letters, a picture and a copy of it: formats to name, a duplicate.
void writeCollection(const QString &collection)
{
    // writeLetters goes first because the later steps write into the collection folder and its
    // letters folder, and neither QImage::save nor QFile::copy makes a missing directory.
    writeLetters(collection);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(collection + "/picture.png"));
    // The copy has the same bytes as the picture, which gives the report a duplicate to show. With
    // the two letters that makes four files, the count both exports must name in their summaries.
    QVERIFY(QFile::copy(collection + "/picture.png", collection + "/letters/picture-copy.png"));
}

// Runs a poppler tool on `pdf`; none when the tool is not installed.
std::optional<QString> poppler(const QString &tool, const QStringList &arguments)
{
    // Three results are possible: nothing when the tool is not found, an empty string when it runs
    // past 60 seconds or exits with an error, and otherwise its output. The caller can thus skip
    // on the first and fail on the second.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    // The fonts' ligatures ("fi") come out as one character each.
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// Whether anything but white was drawn.
bool drawn(const QImage &image)
{
    // Alpha takes part in the comparison, so only opaque white counts as undrawn. A null image has
    // no rows and comes out as not drawn.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
        }
    }
    return false;
}

// Compared as a set with the section ids found in the HTML report: the order here is free, but a
// section added to or dropped from the report must be added or dropped here too.
const QStringList sectionIds{"totals", "sizes", "extensions", "modified", "formats", "mime",
                             "classes", "duplicates", "multiple", "unidentified", "signatures"};

} // namespace

// Qt Test runs the slots in the order they are declared, and these depend on it. They share one
// server, one page and one folder: the PDF test expects report.pdf to be the only file there, so
// it comes before the HTML test, whose report.html the two tests after it read.
class TestReportEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        writeCollection(m_work.filePath("collection"));
        QVERIFY(m_session.server.started());
        QVERIFY(addPath(m_session.client, m_work.filePath("collection")));
        QVERIFY(runJob(m_session.client, "md5"));
        QVERIFY(runJob(m_session.client, "sondrel"));
        m_page = std::make_unique<AnalysisPage>(m_session.container);
        m_page->resize(1200, 800);
        m_page->show();
    }

    void aPdfReportIsDrawnWholeOnA4()
    {
        const QString path = m_work.filePath("report.pdf");
        // The bar's own picker, answered as a user does.
        m_page->commandBar()->item("Export report...")->trigger();
        // The picker opens on the trigger and is answered afterwards, through the interface. This
        // has to happen before the tests below call setPicker on the same page.
        QVERIFY(answerPicker(path));
        QTRY_VERIFY_WITH_TIMEOUT(ended(m_session.container, "report " + path), 60000);
        const RunningTask *task = ended(m_session.container, "report " + path);
        QVERIFY2(task->state == RunningTask::Done, qPrintable(task->message));
        QVERIFY2(task->summary.endsWith("Accession report of 4 files written to " + path), qPrintable(task->summary));
        const QString notice = m_page->runningWork()->row(task->index)->noticeLabel()->text();
        QVERIFY2(notice.startsWith("Report: ") && notice.endsWith(path), qPrintable(notice));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        // Nothing else was left beside it.
        QCOMPARE(QDir(m_work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});

        const std::optional<QString> info = poppler("pdfinfo", {path});
        const std::optional<QString> text = poppler("pdftotext", {path, "-"});
        // The checks on the raw file have passed by now; only the page count and the text depend
        // on the tools. A missing tool skips the test on a developer's machine, but with the CI
        // variable set it fails, so these checks cannot drop out unnoticed there.
        if (!info || !text) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("pdfinfo and pdftotext (poppler-utils) are needed on CI");
            QSKIP("pdfinfo or pdftotext is not installed");
        }
        const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(*info);
        QVERIFY2(pages.hasMatch(), qPrintable(*info));
        QVERIFY2(pages.captured(1).toInt() >= 2, qPrintable(*info));
        QVERIFY2(info->contains("A4"), qPrintable(*info));
        QVERIFY2(info->contains("Title:") && info->contains("Accession report"), qPrintable(*info));
        // Phrases such as "Files identified" are found even where the font joins f and i, as
        // poppler() has normalised the ligatures into plain letters.
        for (const QString expected : {"Accession report", "Totals", "Files identified", "Portable Network Graphics",
                                        "Unidentified files", "Signature releases", "picture-copy.png"})
            QVERIFY2(text->contains(expected), qPrintable(expected + " not in:\n" + *text));
    }

    void anHtmlReportIsTheServersXhtmlWithEverySection()
    {
        const QString path = m_work.filePath("report.html");
        m_page->commandBar()->setPicker(answering(path));
        m_page->commandBar()->item("Export report...")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(ended(m_session.container, "report " + path), 30000);
        const RunningTask *task = ended(m_session.container, "report " + path);
        QCOMPARE(task->state, RunningTask::Done);
        QVERIFY2(task->summary.endsWith("Accession report of 4 files written to " + path), qPrintable(task->summary));
        QVERIFY(m_page->runningWork()->row(task->index));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QSet<QString> sections;
        QSet<QString> charts;
        // atEnd() is also true after a parse error, so the loop ends on malformed XHTML, and
        // hasError() below tells the two endings apart.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString id = xml.attributes().value("id").toString();
            if (xml.name() == QLatin1String("section"))
                sections.insert(id);
            else if (xml.name() == QLatin1String("svg"))
                charts.insert(id);
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // An unexpected section, or one without an id, fails this as surely as a missing one.
        QCOMPARE(sections, QSet<QString>(sectionIds.begin(), sectionIds.end()));
        QVERIFY2(charts.contains("chart-formats") && charts.contains("chart-duplicates"),
                 qPrintable(QStringList(charts.values()).join(' ')));
    }

    // Reads the report.html left by the test above and cannot pass without it. ReportPdf::load
    // must turn each svg element into an image resource of the document, named chart:1, chart:2
    // and so on.
    void chartsStandInTheRichTextAsImages()
    {
        QFile file(m_work.filePath("report.html"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString xhtml = QString::fromUtf8(file.readAll());
        const qsizetype charts = xhtml.count("<svg ");
        QVERIFY(charts > 0);
        QTextDocument document;
        QString error;
        QVERIFY2(ReportPdf::load(document, xhtml, &error), qPrintable(error));
        QCOMPARE(document.metaInformation(QTextDocument::DocumentTitle), QStringLiteral("Accession report"));
        const QString text = document.toPlainText();
        QVERIFY(text.startsWith("Accession report"));
        QVERIFY(!text.contains("<?xml"));
        for (qsizetype n = 1; n <= charts; ++n) {
            const QImage image = document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart:%1").arg(n)))
                                     .value<QImage>();
            QVERIFY(!image.isNull());
            QVERIFY2(drawn(image), qPrintable(QStringLiteral("chart %1 is blank").arg(n)));
        }
        // With three charts, say, chart:1 to chart:3 exist and chart:4 must not: the numbering has
        // no entry past the last svg.
        QVERIFY(document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart:%1").arg(charts + 1))).isNull());
    }

    // The flag is already set when write() is called, so the outcome does not depend on timing.
    // write() returns the reason it stopped as text; no task or page is involved here.
    void aCancelledPdfLeavesTheDestinationAsItWas()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString earlier = folder.filePath("report.pdf");
        writeFile(earlier, "an earlier report");
        const std::atomic<bool> cancelled{true};
        QCOMPARE(ReportPdf::write(m_work.filePath("report.html"), earlier, &cancelled), QStringLiteral("cancelled"));
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("an earlier report"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
    }

    // The parent folder does not exist, so the file cannot be opened for writing. The export must
    // report that and not create the folder to get round it.
    void aPdfThatCannotBeWrittenFailsPlainly()
    {
        const QString path = m_work.filePath("no such folder/report.pdf");
        m_page->commandBar()->setPicker(answering(path));
        m_page->commandBar()->item("Export report...")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(ended(m_session.container, "report " + path), 60000);
        const RunningTask *task = ended(m_session.container, "report " + path);
        QCOMPARE(task->state, RunningTask::Failed);
        QVERIFY2(task->message.startsWith("write " + path + ": "), qPrintable(task->message));
        QVERIFY(task->keptUntilDismissed());
        QVERIFY(!QFileInfo::exists(m_work.filePath("no such folder")));
    }

    void cleanupTestCase()
    {
        // The page uses the session's container, so it is destroyed before the session is shut
        // down.
        m_page.reset();
        shutDownAndExpectCleanExit(m_session);
    }

private:
    QTemporaryDir m_work;
    RealSession m_session;
    std::unique_ptr<AnalysisPage> m_page;
};

QTEST_MAIN(TestReportEndToEnd)
#include "tst_report_end_to_end.moc"
