// The analysis page against the real orvaneServer: ingest a folder, hash and
// identify it, read the page's sections, and hand ticked values of two lists
// to the workspace, whose input listing then narrows to the matching files.
#include "analysis/analysis_item.h"
#include "analysis/analysis_page.h"
#include "analysis/bar_chart.h"
#include "analysis/feature_list.h"
#include "analysis/intro_item.h"
#include "analysis/report_view.h"
#include "client/orvane_service_client.h"
#include "tests/real_server.h"
#include "home/home_page.h"
#include "home/pane_selection.h"
#include "my_app.h"
#include "state/provider_container.h"
#include "tools/local_run.h"
#include "workspace/input_records.h"
#include "workspace/records_page.h"
#include "workspace/workspace_providers.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCryptographicHash>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace v1 = orvane::v1;

namespace {

// The cast gives null while another page is the home page's body, so a caller can test with it as
// well as fetch. Call it again after navigation: the home page destroys the page it leaves, and an
// older pointer would dangle.
AnalysisPage *analysisPage(MyApp &window)
{
    return qobject_cast<AnalysisPage *>(window.homePage()->body());
}

// The section of `report` once the page shows its column, else null.
AnalysisItem *section(MyApp &window, v1::ReportType report)
{
    // Null covers both an absent page and a page without this section, which lets the polling
    // macros call this helper until the section turns up.
    if (AnalysisPage *page = analysisPage(window)) {
        for (AnalysisItem *item : page->sections()) {
            if (item->reportType() == report)
                return item;
        }
    }
    return nullptr;
}

// The row of `list` whose value is `value`.
QListWidgetItem *row(QListWidget *list, const QString &value)
{
    for (int i = 0; i < list->count(); ++i) {
        // A row reads "value (count)". Matching up to the opening bracket keeps "pdf" from also
        // finding a row such as "pdfx (1)".
        if (list->item(i)->text().startsWith(value + QStringLiteral(" (")))
            return list->item(i);
    }
    return nullptr;
}

// Clicks the check box of `item` where the style draws it.
void clickCheckBox(QListWidget *list, QListWidgetItem *item)
{
    // The rectangle used below is in viewport coordinates. For an item scrolled out of sight it
    // would lie outside the viewport and the click would miss.
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    option.font = list->font();
    option.fontMetrics = QFontMetrics(list->font());
    // The style lays out the parts of an item from these flags; without the check indicator flag
    // it reserves no place for the box.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text();
    option.checkState = item->checkState();
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // The box was computed from a rectangle in the viewport's coordinates, so the click goes to
    // the viewport. Sent to the list itself, it would be off by the frame.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// The names of the files of a listing; the folders above them stay out.
void collectFiles(const v1::ListRecordsResponse &node, QStringList &names)
{
    // Other record types add no name, but their children are still visited, so a file at any depth
    // is found.
    if (node.typ() == v1::RECORD_TYPE_FILE)
        names.append(QString::fromStdString(node.name()));
    for (const auto &child : node.children())
        collectFiles(child, names);
}

// The input listing's files once it answers `query`; none while it does not.
std::optional<QStringList> listedFor(ProviderContainer &container, const QString &query)
{
    InputRecords *input = container.find(inputRecordsProvider);
    // The checks run in this order because later ones read what earlier ones secure: the provider
    // must exist and hold data before its query can be compared. The query comparison rejects a
    // listing left from an earlier filter, which would otherwise pass for the answer.
    if (!input || input->value().isLoading() || !input->value().hasData()
        || input->value().data().query != query)
        return std::nullopt;
    QStringList names;
    collectFiles(*input->value().data().root, names);
    // Sorted, so that the comparison is about which files are listed and not about the order the
    // server lists them in.
    names.sort();
    return names;
}

} // namespace

// A single slot carries the whole journey, and its phases build on one another: the ingested
// folder, the finished jobs and the open window all serve both queries.
class TestAnalysisEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void reportsOfARealCollectionNarrowTheWorkspace()
    {
        // Declared before the session and so destroyed after it: the collection stays on disk as
        // long as the session exists.
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString collection = work.filePath("collection");
        QVERIFY(QDir().mkpath(collection));
        // Written twice below under two names. The equal bytes give both files the same hashes,
        // which is what the duplicates section and the digest are checked against.
        const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
        writeFile(collection + "/a.pdf", pdf);
        writeFile(collection + "/copy.pdf", pdf);
        writeFile(collection + "/notes.txt", QByteArray("Minutes of the first meeting.\n").repeated(20));
        writeFile(collection + "/photo.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, 'j'));
        // The explicit lengths keep the zero bytes, at which a plain C string would end. The first
        // part has 4 bytes and the padding 60, so the readable text starts at offset 64.
        const std::string tiff = std::string("MM\0*", 4) + std::string(60, '\0')
            + "This image file was created by a Kodak DCS" + std::string(5, '\0') + "digital camera.";
        writeFile(collection + "/kodak.tif", QByteArray::fromStdString(tiff));

        RealSession session;
        // The names refer to the session's own members; nothing is copied, and the session remains
        // the owner.
        auto &[server, client, container] = session;
        QVERIFY(server.started());

        // The folder goes in before the jobs, which work on ingested files. Both hash jobs are
        // needed because the digest checked below names MD5 and SHA256 together.
        QVERIFY(addPath(client, collection));
        QVERIFY(runJob(client, "md5"));
        QVERIFY(runJob(client, "sha256"));
        QVERIFY(runJob(client, "sondrel"));

        MyApp window(container);
        // A shown window of known size gives the lists a real layout, on which the later clicks by
        // position depend.
        window.resize(1400, 900);
        window.show();
        window.homePage()->navigation()->button(1)->click();
        QVERIFY(analysisPage(window));
        // The intro is null until the page has its data, so it is polled before anything reads its
        // text or the sections.
        QTRY_VERIFY_WITH_TIMEOUT(analysisPage(window)->intro(), 30000);

        AnalysisPage *page = analysisPage(window);
        const QString digest = page->intro()->text();
        QVERIFY2(digest.startsWith("5 files in the input pane, with a total size of "), qPrintable(digest));
        // The digest counts files, not groups: a.pdf and copy.pdf make 2 here, while the
        // duplicates list below holds one row for them.
        QVERIFY2(digest.endsWith("\nThere are 2 duplicate files by MD5 and SHA256."), qPrintable(digest));
        QList<v1::ReportType> types;
        for (AnalysisItem *item : page->sections())
            types.append(item->reportType());
        // Comparing whole lists fixes the order of the sections on the page and rules out an extra
        // one.
        const QList<v1::ReportType> expected{v1::REPORT_TYPE_SIZES,
                                             v1::REPORT_TYPE_MODIFIED,
                                             v1::REPORT_TYPE_EXTENSIONS,
                                             v1::REPORT_TYPE_FILE_FORMAT,
                                             v1::REPORT_TYPE_MIME_TYPE,
                                             v1::REPORT_TYPE_FORMAT_CLASS,
                                             v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION,
                                             v1::REPORT_TYPE_DUPLICATES};
        QCOMPARE(types, expected);
        for (AnalysisItem *item : page->sections()) {
            // Chart and list are filled separately from the page itself, so each section is waited
            // for. Its title is the failure message and tells which one got stuck.
            QTRY_VERIFY2_WITH_TIMEOUT(item->chart()->content() && item->featureList()->content(),
                                      qPrintable(item->title()), 30000);
            QVERIFY(item->featureList()->list()->count() > 0);
        }
        QCOMPARE(section(window, v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION)->title(),
                 QStringLiteral("Multiple identification (PRONOM)"));
        // The two pdf files share their content: found by two algorithms, they
        // are one group, named by its first file and selected by its hashes.
        const QString md5 = QCryptographicHash::hash(pdf, QCryptographicHash::Md5).toHex();
        const QString sha256 = QCryptographicHash::hash(pdf, QCryptographicHash::Sha256).toHex();
        QListWidget *groups = section(window, v1::REPORT_TYPE_DUPLICATES)->featureList()->list();
        QCOMPARE(groups->count(), 1);
        QListWidgetItem *duplicate = row(groups, QStringLiteral("a.pdf"));
        QVERIFY(duplicate);
        QCOMPARE(duplicate->text(), QStringLiteral("a.pdf (2)"));
        // The row's user data holds the hashes joined by commas. Both sides are sorted, as the
        // order of the algorithms is of no concern here.
        QStringList hashes = duplicate->data(Qt::UserRole).toString().split(QLatin1Char(','));
        hashes.sort();
        QStringList expectedHashes{md5, sha256};
        expectedHashes.sort();
        QCOMPARE(hashes, expectedHashes);
        auto *duplicatesChart = qobject_cast<BarChart *>(section(window, v1::REPORT_TYPE_DUPLICATES)->chart());
        QVERIFY(duplicatesChart);
        // The bar carries the same text as the list row, so chart and list describe one group
        // alike.
        QCOMPARE(duplicatesChart->barToolTip(0), QStringLiteral("a.pdf (2)"));

        // Tick pdf in the extensions list as a user does, and query it.
        FeatureList *extensions = section(window, v1::REPORT_TYPE_EXTENSIONS)->featureList();
        QListWidgetItem *pdfRow = row(extensions->list(), "pdf");
        QVERIFY(pdfRow);
        QCOMPARE(pdfRow->text(), QStringLiteral("pdf (2)"));
        // The page is a scroll area taller than the window may be. The list must be scrolled into
        // view, or the click would fall on a hidden part.
        qobject_cast<QScrollArea *>(page->content())->ensureWidgetVisible(extensions);
        clickCheckBox(extensions->list(), pdfRow);
        // One click has to show in three places: the list's selection, the row's check state and
        // the query built from the ticked values.
        QVERIFY(extensions->isSelected("pdf"));
        QCOMPARE(pdfRow->checkState(), Qt::Checked);
        QCOMPARE(extensions->asQuery().value_or(QString()), QStringLiteral("Extension=pdf"));
        QTest::mouseClick(extensions->queryButton(), Qt::LeftButton);

        QTRY_VERIFY(qobject_cast<RecordsPage *>(window.homePage()->body()));
        // Index 0 is the workspace. The query moved the selection there by itself, with no
        // navigation button clicked.
        QCOMPARE(container.read(paneSelectionProvider)->value(), 0);
        QCOMPARE(container.find(queryRecordsProvider)->value().value_or(QString()), QStringLiteral("Extension=pdf"));
        // The optional is the condition: an answer without files would also end the wait, and the
        // comparison after it would then show the names that differ.
        QTRY_VERIFY_WITH_TIMEOUT(listedFor(container, "Extension=pdf"), 30000);
        QCOMPARE(*listedFor(container, "Extension=pdf"), (QStringList{"a.pdf", "copy.pdf"}));

        // Back on the page, the Kodak TIFF's double identification.
        window.homePage()->navigation()->button(1)->click();
        // This is a newly built page, so its section is looked up again. The pointers taken above,
        // page and extensions among them, belong to the page that was left.
        QTRY_VERIFY_WITH_TIMEOUT(section(window, v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION), 30000);
        FeatureList *multiple = section(window, v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION)->featureList();
        QTRY_VERIFY_WITH_TIMEOUT(multiple->list(), 30000);
        // A new page starts with nothing ticked.
        QVERIFY(!multiple->asQuery());
        // A file with two identifications counts once, under one value that joins both with a plus
        // sign, not once under each.
        QListWidgetItem *kodakRow = row(multiple->list(), "fmt/353+fmt/2090");
        QVERIFY(kodakRow);
        QCOMPARE(kodakRow->text(), QStringLiteral("fmt/353+fmt/2090 (1)"));
        qobject_cast<QScrollArea *>(analysisPage(window)->content())->ensureWidgetVisible(multiple);
        clickCheckBox(multiple->list(), kodakRow);
        QVERIFY(multiple->isSelected("fmt/353+fmt/2090"));
        QTest::mouseClick(multiple->queryButton(), Qt::LeftButton);

        QTRY_VERIFY(qobject_cast<RecordsPage *>(window.homePage()->body()));
        QCOMPARE(container.read(paneSelectionProvider)->value(), 0);
        // The joined value goes into the query whole, plus sign included, and the listing must
        // come back for exactly this text.
        QCOMPARE(container.find(queryRecordsProvider)->value().value_or(QString()),
                 QStringLiteral("MultipleID=fmt/353+fmt/2090"));
        QTRY_VERIFY_WITH_TIMEOUT(listedFor(container, "MultipleID=fmt/353+fmt/2090"), 30000);
        QCOMPARE(*listedFor(container, "MultipleID=fmt/353+fmt/2090"), QStringList{"kodak.tif"});

        // Closing comes last because every step above needs a running server.
        closeAndExpectCleanExit(window, server);
    }
};

// Widgets need the QApplication that this macro creates. The moc output is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAnalysisEndToEnd)
#include "tst_analysis_end_to_end.moc"
