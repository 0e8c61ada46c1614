// The analysis page: report data and its colours, shortening and segments;
// the page's states and sections against the fake server; the charts, the
// value lists and the hand-over of a selection to the workspace.
#include "analysis/analysis_item.h"
#include "analysis/analysis_page.h"
#include "analysis/bar_chart.h"
#include "analysis/feature_list.h"
#include "analysis/features_provider.h"
#include "analysis/intro_item.h"
#include "analysis/line_chart.h"
#include "analysis/pie_chart.h"
#include "analysis/progress_chart.h"
#include "analysis/segmented_bar.h"
#include "home/home_page.h"
#include "home/pane_selection.h"
#include "tests/workspace_fixture.h"
#include "workspace/records_page.h"

#include <QAreaSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QGraphicsTextItem>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QListWidget>
#include <QMap>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>

#include <limits>
#include <utility>

namespace v1 = orvane::v1;

using Counts = QList<std::pair<QString, int>>;
// Counts travels through QTest::addColumn, newRow and QFETCH as a meta type. The alias also
// matters to the macro, which takes a single argument: written out, the comma in
// std::pair<QString, int> would split the type in two.
Q_DECLARE_METATYPE(Counts)

namespace {

// Keeps the order and any repeated or empty values as given, since several tests depend on both.
// Labels stay unset, so a test that wants a display name must add it to the report afterwards.
FeatureReport reportOf(const Counts &features)
{
    FeatureReport report;
    for (const auto &[value, count] : features) {
        auto *feature = report.add_features();
        feature->set_value(value.toStdString());
        feature->set_count(count);
    }
    return report;
}

// `n` features "v0", "v1", ... with counts 1, 2, ...
Counts numbered(int n)
{
    // The counts rise with the position, so these reports are in ascending order and a chart that
    // sorted by size would be noticed. The sums are easy to work out: numbered(20) totals 210, of
    // which the last six values hold 15 + ... + 20 = 105.
    Counts features;
    for (int i = 0; i < n; ++i)
        features.append({QStringLiteral("v%1").arg(i), i + 1});
    return features;
}

// The way back from reportOf, for comparisons: protobuf messages have no operator==, while a list
// of pairs can go straight into QCOMPARE. Labels are dropped here, so a difference in them goes
// unnoticed.
Counts countsOf(const FeatureReport &report)
{
    Counts features;
    for (const auto &feature : report.features())
        features.append({QString::fromStdString(feature.value()), feature.count()});
    return features;
}

// The order of `reports` is the order in which the page is expected to lay out its sections, so it
// is part of what a caller tests.
v1::PreparedFeatureAvailableResponse available(const std::string &digest, std::initializer_list<v1::ReportType> reports)
{
    v1::PreparedFeatureAvailableResponse answer;
    answer.set_digest(digest);
    for (v1::ReportType report : reports)
        answer.add_report(report);
    return answer;
}

// Whether a chart or list shows its waiting text instead of content.
bool showsLoading(ReportView *view)
{
    // Only direct children count, so a label nested deeper in the view cannot pass for its waiting
    // text. The view must also have no content yet, which tells waiting from a label left behind
    // next to a finished chart.
    auto *label = view->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    return !view->content() && label && label->text() == QStringLiteral("loading");
}

// Gives an empty string for null content, for content that is no label and for a label without
// text alike. Comparing with a non-empty text therefore also proves that the content is a label.
QString shownText(QWidget *content)
{
    auto *label = qobject_cast<QLabel *>(content);
    return label ? label->text() : QString();
}

// The colour of the bar at `index`: the one set with a value there.
QColor barColor(QHorizontalStackedBarSeries *series, int index)
{
    // A stacked series draws each category from all its sets, so a bar has one clear colour only
    // if a single set is non-zero there. Sets may differ in length, hence the check of the count
    // before at(). With no value at the index, or with two, the result is an invalid colour, which
    // fails the caller's comparison; a bar whose count is 0 has no colour by this measure.
    QColor found;
    for (QBarSet *set : series->barSets()) {
        if (index < set->count() && set->at(index) != 0) {
            if (found.isValid())
                return QColor(); // two sets draw there
            found = set->color();
        }
    }
    return found;
}

// The first series of type T in the chart, or null while the view still shows its waiting text or
// holds content that is no chart view. Callers verify the pointer before they use it.
template <typename T>
T *seriesOf(ReportView *chart)
{
    auto *view = qobject_cast<QChartView *>(chart->content());
    if (!view)
        return nullptr;
    for (QAbstractSeries *series : view->chart()->series()) {
        if (auto *found = qobject_cast<T *>(series))
            return found;
    }
    return nullptr;
}

// The texts a chart view shows, with where: every visible text item of its
// scene that lies wholly inside the view.
QMap<QString, QRectF> visibleTexts(QChartView *view)
{
    QMap<QString, QRectF> texts;
    // The viewport's rectangle is in pixels and the items' rectangles are in scene coordinates, so
    // it is mapped first. mapToScene gives a polygon, of which the bounding rectangle is taken.
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    for (QGraphicsItem *item : view->scene()->items()) {
        // Graphics items in general are not QObjects, so qobject_cast cannot be used on them and
        // the type is found with dynamic_cast.
        auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        if (!text || !text->isVisible() || text->toPlainText().isEmpty())
            continue;
        // A text cut by the view's edge counts as not shown. The map is keyed by the plain text,
        // with markup already decoded, so a label escaped as "&lt;1KB" is found as "<1KB"; two
        // items with the same text would leave one entry, and callers use distinct labels.
        if (shown.contains(text->sceneBoundingRect()))
            texts.insert(text->toPlainText(), text->sceneBoundingRect());
    }
    return texts;
}

QColor withAlpha(QRgb rgb, int alpha)
{
    // This constructor ignores the alpha bits of the value and makes the colour opaque, so the
    // alpha has to be set in a second step.
    QColor color(rgb);
    color.setAlpha(alpha);
    return color;
}

} // namespace

// Most tests script the fake server first and build the widget afterwards, because a view asks for
// its report as soon as it exists. The reply is handled by the event loop, so a check right after
// construction sees the waiting state and later ones wait with QTRY. Where requests are counted,
// the barrier comes first, so that a surplus request has the time to be recorded. The functions
// ending in _data supply the rows for the test of the same name.
class TestAnalysis : public QObject
{
    Q_OBJECT

private slots:
    // Rows on both sides of the limit: up to 14 features pass unchanged, and from 15 on the first
    // 14 stay in report order while the rest become one fifteenth feature named "other".
    void limitShortensLongReports_data()
    {
        QTest::addColumn<Counts>("features");
        QTest::addColumn<Counts>("expected");

        QTest::newRow("empty") << Counts() << Counts();
        QTest::newRow("14 unchanged") << numbered(14) << numbered(14);
        Counts fifteen = numbered(14);
        fifteen.append({QStringLiteral("other"), 15});
        QTest::newRow("15: the 15th becomes other") << numbered(15) << fifteen;
        Counts forty = numbered(14);
        // Features 15 to 40 have the counts 15 to 40, 26 of them, so "other" must hold 715.
        int rest = 0;
        for (int count = 15; count <= 40; ++count)
            rest += count;
        forty.append({QStringLiteral("other"), rest});
        QTest::newRow("40: other sums the last 26") << numbered(40) << forty;

        // The report's own "other" sits at index 3 with count 4 and stays there. The two features
        // past the limit give a second "other" of 15 + 16 = 31, so the name is not unique in a
        // shortened report and cannot serve as a key.
        Counts withOther = numbered(16);
        withOther[3].first = QStringLiteral("other");
        Counts withOtherShort = withOther.mid(0, 14);
        withOtherShort.append({QStringLiteral("other"), 15 + 16});
        QTest::newRow("a server other is not merged") << withOther << withOtherShort;

        // Twice 2147483647 is 4294967294, which does not fit the 32-bit count of a feature. The
        // expected result is the largest count itself, not a value wrapped round to a negative
        // number.
        const int big = std::numeric_limits<qint32>::max();
        Counts huge = numbered(14);
        huge.append({QStringLiteral("a"), big});
        huge.append({QStringLiteral("b"), big});
        Counts hugeShort = numbered(14);
        hugeShort.append({QStringLiteral("other"), big});
        QTest::newRow("a sum past 32 bits stays the largest count") << huge << hugeShort;
    }

    void limitShortensLongReports()
    {
        QFETCH(Counts, features);
        QFETCH(Counts, expected);
        QCOMPARE(countsOf(limit(reportOf(features))), expected);
    }

    void digestsAreCutWhereTheyStillDiffer_data()
    {
        // All four digests are 64 characters long. `a` and `b` differ at the first character;
        // `nearA` and `nearA2` share nine characters and differ at the tenth.
        const QString a = QStringLiteral("3f2a9c1b") + QString(56, u'0');
        const QString b = QStringLiteral("77aa01bc") + QString(56, u'1');
        const QString nearA = QStringLiteral("3f2a9c1b5e") + QString(54, u'2');
        const QString nearA2 = QStringLiteral("3f2a9c1b5f") + QString(54, u'3');
        // The ellipsis character, which marks a digest that was cut. A digest shown whole must not
        // carry it.
        const QChar cut(0x2026);
        QTest::addColumn<QStringList>("digests");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QStringList() << QStringList();
        QTest::newRow("eight tell them apart") << QStringList{a, b}
                                               << QStringList{QStringLiteral("3f2a9c1b") + cut, QStringLiteral("77aa01bc") + cut};
        // Eight characters would give the first two the same name, so the length grows to ten. It
        // grows for the third as well, although eight would do for it, and that one becomes
        // "77aa01bc11".
        QTest::newRow("one length for all, where two first differ")
            << QStringList{nearA, nearA2, b}
            << QStringList{QStringLiteral("3f2a9c1b5e") + cut, QStringLiteral("3f2a9c1b5f") + cut, QStringLiteral("77aa01bc11") + cut};
        // The shorter digest ends after eight characters, so the longer one needs a ninth to look
        // different. The shorter one is then complete and gets no ellipsis.
        QTest::newRow("a prefix of another") << QStringList{QStringLiteral("3f2a9c1b"), a}
                                              << QStringList{QStringLiteral("3f2a9c1b"), QStringLiteral("3f2a9c1b0") + cut};
        QTest::newRow("short digests stay whole") << QStringList{QStringLiteral("ab12"), QStringLiteral("cd34ef56")}
                                                  << QStringList{QStringLiteral("ab12"), QStringLiteral("cd34ef56")};
        // Equal digests cannot be told apart at any length, so a repeated one must not push the
        // length up: both stay at eight characters.
        QTest::newRow("a digest twice") << QStringList{a, a} << QStringList{QStringLiteral("3f2a9c1b") + cut, QStringLiteral("3f2a9c1b") + cut};
    }

    void digestsAreCutWhereTheyStillDiffer()
    {
        QFETCH(QStringList, digests);
        QFETCH(QStringList, expected);
        QCOMPARE(shortDigests(digests), expected);
    }

    void segmentsFollowTheReportWithPaletteColours()
    {
        const QList<Segment> segments =
            asSegments(reportOf({{QStringLiteral("pdf"), 7}, {QStringLiteral("jpg"), 3}, {QStringLiteral("empty"), 1}}));
        QCOMPARE(segments.size(), 3);
        QCOMPARE(segments[0].label, QStringLiteral("pdf"));
        QCOMPARE(segments[0].value, 7);
        QCOMPARE(segments[0].color, QColor(0xFF7F3E));
        QCOMPARE(segments[1].label, QStringLiteral("jpg"));
        QCOMPARE(segments[1].value, 3);
        QCOMPARE(segments[1].color, QColor(0x604CC3));
        QCOMPARE(segments[2].color, QColor(0x80C4E9));

        // Shortened first and coloured afterwards: index 13 takes the last palette colour, and
        // "other" falls on index 14, the first position past the palette, which is what makes it
        // grey.
        const QList<Segment> limited = asSegments(limit(reportOf(numbered(20))));
        QCOMPARE(limited.size(), 15);
        QCOMPARE(limited[13].color, QColor(0x8ACBBB));
        QCOMPARE(limited[14].label, QStringLiteral("other"));
        QCOMPARE(limited[14].value, 15 + 16 + 17 + 18 + 19 + 20);
        QCOMPARE(limited[14].color, QColor(0xDADADA));
        QVERIFY(asSegments(FeatureReport()).isEmpty());
    }

    // The palette covers the positions 0 to 13. Positions on either side, the negative and the
    // largest int included, give the grey instead of an index out of range.
    void getColorGivesThePaletteOrGrey_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("-1") << -1 << QColor(0xDADADA);
        QTest::newRow("0") << 0 << QColor(0xFF7F3E);
        QTest::newRow("6") << 6 << QColor(0x14C38E);
        QTest::newRow("13") << 13 << QColor(0x8ACBBB);
        QTest::newRow("14") << 14 << QColor(0xDADADA);
        QTest::newRow("largest") << std::numeric_limits<int>::max() << QColor(0xDADADA);
    }

    void getColorGivesThePaletteOrGrey()
    {
        QFETCH(int, position);
        QFETCH(QColor, expected);
        QCOMPARE(getColor(position), expected);
        QCOMPARE(getColor(position).alpha(), 255);
    }

    void theEncoderColoursBarsInOrderAndGreysTheFifteenth()
    {
        // The encoder carries state: each call returns the colour of the next position, so it has
        // to be called once per bar and in bar order. Sixteen calls cover the 14 palette colours
        // and the first two greys.
        const std::function<QColor()> encoder = tupleEncoder();
        QList<QColor> colors;
        for (int i = 0; i < 16; ++i)
            colors.append(encoder());
        QCOMPARE(colors[0], withAlpha(0xFF7F3E, 95));
        QCOMPARE(colors[1], withAlpha(0x604CC3, 95));
        QCOMPARE(colors[13], withAlpha(0x8ACBBB, 95));
        QCOMPARE(colors[14], withAlpha(0xDADADA, 95));
        QCOMPARE(colors[15], withAlpha(0xDADADA, 95));
        // Each encoder counts on its own.
        QCOMPARE(tupleEncoder()(), withAlpha(0xFF7F3E, 95));
    }

    void labelNamesTheCategory_data()
    {
        // Report types are carried as int and cast back in the test. The same column type can then
        // hold numbers that name no report, as other tables here do with 99 and 42.
        QTest::addColumn<int>("report");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sizes") << int(v1::REPORT_TYPE_SIZES) << QString();
        QTest::newRow("extensions") << int(v1::REPORT_TYPE_EXTENSIONS) << QStringLiteral("extension");
        QTest::newRow("modified") << int(v1::REPORT_TYPE_MODIFIED) << QStringLiteral("last modified");
        QTest::newRow("duplicates") << int(v1::REPORT_TYPE_DUPLICATES) << QString();
        QTest::newRow("class") << int(v1::REPORT_TYPE_FORMAT_CLASS) << QStringLiteral("format class");
        QTest::newRow("mime") << int(v1::REPORT_TYPE_MIME_TYPE) << QStringLiteral("mime");
        QTest::newRow("format") << int(v1::REPORT_TYPE_FILE_FORMAT) << QStringLiteral("file format");
        QTest::newRow("multiple") << int(v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION) << QString();
        QTest::newRow("unspecified") << int(v1::REPORT_TYPE_UNSPECIFIED) << QString();
    }

    void labelNamesTheCategory()
    {
        QFETCH(int, report);
        QFETCH(QString, expected);
        QCOMPARE(label(v1::ReportType(report)), expected);
    }

    void aSizesDatumIsKeyedByTheEmptyName()
    {
        const QList<ChartDatum> data = asTuples(label(v1::REPORT_TYPE_SIZES),
                                                reportOf({{QStringLiteral("<1KB"), 3}, {QStringLiteral("0"), 1}}));
        QCOMPARE(data.size(), 2);
        // Sizes have no category label, so the category is stored under the empty key next to
        // "count". A reader of the datum must look it up with that same empty key rather than take
        // it for missing.
        const ChartDatum expected{{QString(), QStringLiteral("<1KB")}, {QStringLiteral("count"), 3}};
        QCOMPARE(data[0], expected);
        QCOMPARE(data[1].value(QString()).toString(), QStringLiteral("0"));
    }

    void queryKeysFollowTheReportType_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sizes") << int(v1::REPORT_TYPE_SIZES) << QStringLiteral("Sizes");
        QTest::newRow("extensions") << int(v1::REPORT_TYPE_EXTENSIONS) << QStringLiteral("Extension");
        QTest::newRow("modified") << int(v1::REPORT_TYPE_MODIFIED) << QStringLiteral("Modified");
        QTest::newRow("format") << int(v1::REPORT_TYPE_FILE_FORMAT) << QStringLiteral("Format");
        QTest::newRow("class") << int(v1::REPORT_TYPE_FORMAT_CLASS) << QStringLiteral("Class");
        QTest::newRow("mime") << int(v1::REPORT_TYPE_MIME_TYPE) << QStringLiteral("Mime");
        QTest::newRow("duplicates") << int(v1::REPORT_TYPE_DUPLICATES) << QStringLiteral("Duplicates");
        QTest::newRow("multiple") << int(v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION) << QStringLiteral("MultipleID");
        // A number outside the known report types yields an empty key instead of one that belongs
        // to another report.
        QTest::newRow("unknown") << 99 << QString();
    }

    void queryKeysFollowTheReportType()
    {
        QFETCH(int, report);
        QFETCH(QString, expected);
        QCOMPARE(queryKey(v1::ReportType(report)), expected);
    }

    void ticksBecomeAQueryInTickOrder()
    {
        WorkspaceFixture f;
        f.fake().setFeatureCount(v1::REPORT_TYPE_EXTENSIONS,
                                 reportOf({{QStringLiteral("jpg"), 9}, {QStringLiteral("pdf"), 4}, {QStringLiteral("a,b"), 1}}));
        FeatureList list(f.container, v1::REPORT_TYPE_EXTENSIONS);
        // No event has been handled since construction, so the answer cannot have arrived yet and
        // the waiting text is certain to be seen here.
        QVERIFY(showsLoading(&list));
        QTRY_VERIFY(list.list());
        QVERIFY(!list.asQuery());

        QListWidget *rows = list.list();
        QCOMPARE(rows->count(), 3);
        QCOMPARE(rows->item(0)->text(), QStringLiteral("jpg (9)"));
        QCOMPARE(rows->item(1)->text(), QStringLiteral("pdf (4)"));
        QCOMPARE(rows->font().pixelSize(), 12);
        QCOMPARE(rows->size(), QSize(300, 250));
        QCOMPARE(list.queryButton()->text(), QStringLiteral("Query selection"));

        // Ticked from the bottom up on purpose: the query must read "pdf,jpg", the order of the
        // ticks, where the rows would give "jpg,pdf".
        rows->item(1)->setCheckState(Qt::Checked);
        rows->item(0)->setCheckState(Qt::Checked);
        QVERIFY(list.isSelected(QStringLiteral("pdf")));
        QCOMPARE(list.asQuery().value_or(QString()), QStringLiteral("Extension=pdf,jpg"));

        // Unticking takes out the first occurrence only.
        list.selectionChanged(true, QStringLiteral("pdf"));
        // The selection is a list, not a set: reporting a value as ticked a second time adds it
        // again, and it then appears twice in the query.
        QCOMPARE(list.asQuery().value_or(QString()), QStringLiteral("Extension=pdf,jpg,pdf"));
        // Takes the selection from pdf,jpg,pdf to jpg,pdf. One untick does not clear a value that
        // was added twice.
        rows->item(1)->setCheckState(Qt::Unchecked);
        QCOMPARE(list.asQuery().value_or(QString()), QStringLiteral("Extension=jpg,pdf"));
        // The list is redrawn from the selection, which still holds pdf.
        QCOMPARE(rows->item(1)->checkState(), Qt::Checked);

        // Values go as they are: a comma in one splits it on the server.
        list.selectionChanged(false, QStringLiteral("jpg"));
        // With jpg and pdf both taken out the selection is empty, and asQuery gives no value at
        // all rather than "Extension=" with nothing after it.
        list.selectionChanged(false, QStringLiteral("pdf"));
        QVERIFY(!list.asQuery());
        rows->item(2)->setCheckState(Qt::Checked);
        QCOMPARE(list.asQuery().value_or(QString()), QStringLiteral("Extension=a,b"));
        // Changes the selection without touching the row; the check box must follow, as the rows
        // are drawn from the selection and not the other way round.
        list.selectionChanged(false, QStringLiteral("a,b"));
        QCOMPARE(rows->item(2)->checkState(), Qt::Unchecked);
        QVERIFY(!list.asQuery());
    }

    void formatsShowTheirNamesAndQueryTheirPuids()
    {
        FeatureReport report = reportOf({{QStringLiteral("fmt/18"), 5}, {QStringLiteral("UNKNOWN"), 2}});
        // Only the first feature gets a label. The second has none and has to fall back to its
        // value, so both cases are seen in one report.
        report.mutable_features(0)->set_label("fmt/18 Acrobat PDF 1.4 - Portable Document Format");
        const QString pdf = QStringLiteral("fmt/18 Acrobat PDF 1.4 - Portable Document Format");
        QCOMPARE(displayText(report.features(0)), pdf);
        QCOMPARE(displayText(report.features(1)), QStringLiteral("UNKNOWN"));
        const QList<ChartDatum> data = asTuples(QStringLiteral("Format"), report);
        QCOMPARE(data[0].value(QStringLiteral("Format")).toString(), pdf);
        // The label must also survive the shortening, which builds the report that the segments
        // are made from.
        QCOMPARE(asSegments(limit(report))[0].label, pdf);

        WorkspaceFixture f;
        f.fake().setFeatureCount(v1::REPORT_TYPE_FILE_FORMAT, report);
        FeatureList list(f.container, v1::REPORT_TYPE_FILE_FORMAT);
        QTRY_VERIFY(list.list());
        QListWidget *rows = list.list();
        QCOMPARE(rows->item(0)->text(), pdf + QStringLiteral(" (5)"));
        QCOMPARE(rows->item(0)->toolTip(), pdf);
        QCOMPARE(rows->item(1)->text(), QStringLiteral("UNKNOWN (2)"));
        QCOMPARE(rows->item(1)->toolTip(), QStringLiteral("UNKNOWN"));
        // The row shows the long name, but the query must carry the bare value "fmt/18": the
        // display text would be no use as a search value.
        rows->item(0)->setCheckState(Qt::Checked);
        QCOMPARE(list.asQuery().value_or(QString()), queryKey(v1::REPORT_TYPE_FILE_FORMAT) + QStringLiteral("=fmt/18"));
    }

    void thePageWaitsForTheReportList()
    {
        WorkspaceFixture f;
        f.fake().setFeaturesAvailable(available("", {}));
        AnalysisPage page(f.container);
        // Read before the event loop runs, so this is the state before the list of reports has
        // arrived. An empty list then replaces it with a different text, which tells "no answer
        // yet" from "nothing there".
        QCOMPARE(shownText(page.content()), QStringLiteral("loading"));
        QCOMPARE(page.content()->contentsMargins(), QMargins(8, 8, 8, 8));
        QTRY_COMPARE(shownText(page.content()),
                     QStringLiteral("Nothing to analyse yet - add content to the workspace"));
        QVERIFY(page.sections().isEmpty());
        // The counts below claim that something did not happen. Without the barrier they could be
        // read before a surplus request had reached the server.
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("PreparedFeatureAvailable"), 1);
        QCOMPARE(f.fake().count("PreparedFeatureCount"), 0);
        const auto asked = f.fake().requests<v1::PreparedFeatureAvailableRequest>("PreparedFeatureAvailable");
        // The page has to set this flag in its request for the list of reports; the fake keeps
        // each request, so it can be read back here.
        QVERIFY(asked.at(0).duplicates_by_algorithm());
    }

    void aFailedReportListLeavesThePageLoading()
    {
        WorkspaceFixture f;
        f.fake().setCallFailing("PreparedFeatureAvailable", true);
        AnalysisPage page(f.container);
        // The page shows no sign of the failure, so there is nothing on it to wait for. The
        // provider's own state tells when the failed answer has come in; only then does "loading"
        // prove anything.
        QTRY_VERIFY(f.container.find(featuresAvailableProvider)->value().hasError());
        QCOMPARE(shownText(page.content()), QStringLiteral("loading"));
        QVERIFY(f.barrier());
        // One request in all: a failed list is not asked for again on its own.
        QCOMPARE(f.fake().count("PreparedFeatureAvailable"), 1);
    }

    void sectionsFollowTheServersOrderAndAskForTheirReportsAtOnce()
    {
        WorkspaceFixture f;
        const std::string digest = "3 files in the input pane, with a total size of 1.5 kB.";
        f.fake().setFeaturesAvailable(
            available(digest, {v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED, v1::REPORT_TYPE_EXTENSIONS}));
        f.fake().setFeatureCount(v1::REPORT_TYPE_SIZES, reportOf({{QStringLiteral("<1KB"), 3}}));
        f.fake().setFeatureCount(v1::REPORT_TYPE_MODIFIED, reportOf({{QStringLiteral("2024-01"), 3}}));
        f.fake().setFeatureCount(v1::REPORT_TYPE_EXTENSIONS, reportOf(numbered(20)));
        AnalysisPage page(f.container);
        // Built together: the moment the sections appear, every report is
        // being fetched and none has been answered.
        QList<bool> fetchingWhenBuilt;
        // The state has to be caught inside the change itself, because by the time QTRY_COMPARE
        // looks again some answers may already be in.
        connect(f.container.find(featuresAvailableProvider), &ProviderElement::changed, &page, [&] {
            for (v1::ReportType report : {v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED, v1::REPORT_TYPE_EXTENSIONS}) {
                // Looks a provider up and may return null, which counts as not fetching. A report
                // that was not asked for together with the others is therefore recorded as false.
                Features *features = f.container.find(featuresProvider(report));
                fetchingWhenBuilt.append(features && features->value().isLoading() && !features->value().hasData());
            }
        });
        QTRY_COMPARE(page.sections().size(), 3);
        // Exactly three entries: a second change of the report list would have added three more,
        // so this also shows that the list changed once after the page was built.
        QCOMPARE(fetchingWhenBuilt, QList<bool>({true, true, true}));

        QCOMPARE(page.intro()->text(), QString::fromStdString(digest));
        QCOMPARE(page.intro()->font().pixelSize(), 20);
        QCOMPARE(page.intro()->font().weight(), QFont::DemiBold);
        QCOMPARE(page.intro()->contentsMargins(), QMargins(40, 10, 40, 10));

        // The server named modified before extensions, while the sorted list further down has
        // extensions before modified. Sections put in the order of the enum values would therefore
        // fail here.
        const QList<AnalysisItem *> &sections = page.sections();
        QCOMPARE(sections[0]->reportType(), v1::REPORT_TYPE_SIZES);
        QCOMPARE(sections[0]->title(), QStringLiteral("File sizes"));
        QVERIFY(qobject_cast<BarChart *>(sections[0]->chart()));
        QCOMPARE(sections[1]->reportType(), v1::REPORT_TYPE_MODIFIED);
        QCOMPARE(sections[1]->title(), QStringLiteral("Last modified date"));
        QVERIFY(qobject_cast<LineChart *>(sections[1]->chart()));
        QCOMPARE(sections[2]->reportType(), v1::REPORT_TYPE_EXTENSIONS);
        QCOMPARE(sections[2]->title(), QStringLiteral("File extensions"));
        QVERIFY(qobject_cast<ProgressChart *>(sections[2]->chart()));
        for (AnalysisItem *section : sections) {
            QTRY_VERIFY(section->chart()->content());
            QTRY_VERIFY(section->featureList()->list());
        }
        // Chart and list share one call per report.
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("PreparedFeatureCount"), 3);
        QList<int> asked;
        for (const auto &request : f.fake().requests<v1::PreparedFeatureCountRequest>("PreparedFeatureCount"))
            asked.append(request.report());
        // The requests are made at the same time, so the order in which they reach the server is
        // not fixed. Sorting leaves only the question of which reports were asked for.
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, (QList<int>{v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_EXTENSIONS, v1::REPORT_TYPE_MODIFIED}));

        // Report values are text, never markup, on the axis too.
        QChart *sizes = qobject_cast<QChartView *>(sections[0]->chart()->content())->chart();
        // Qt Charts renders axis labels as rich text, so the axis must hold the escaped form. An
        // unescaped "<1KB" could be read as the start of a tag.
        QCOMPARE(qobject_cast<QCategoryAxis *>(sizes->axes(Qt::Vertical).value(0))->categoriesLabels(),
                 QStringList{QStringLiteral("&lt;1KB")});

        // The long extension report: 15 segments, the last a grey "other",
        // while the list keeps all 20 values.
        auto *bar = qobject_cast<SegmentedBar *>(sections[2]->chart()->content());
        QVERIFY(bar);
        QCOMPARE(bar->segments().size(), 15);
        QCOMPARE(bar->segments().last().label, QStringLiteral("other"));
        QCOMPARE(bar->segments().last().color, QColor(0xDADADA));
        QCOMPARE(sections[2]->featureList()->list()->count(), 20);
        QCOMPARE(sections[2]->featureList()->list()->item(19)->text(), QStringLiteral("v19 (20)"));
    }

    void everySectionTitleAndChartKind_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("chart");
        QTest::newRow("sizes") << int(v1::REPORT_TYPE_SIZES) << QStringLiteral("File sizes") << "BarChart";
        QTest::newRow("modified") << int(v1::REPORT_TYPE_MODIFIED) << QStringLiteral("Last modified date") << "LineChart";
        QTest::newRow("duplicates") << int(v1::REPORT_TYPE_DUPLICATES) << QStringLiteral("Duplicate files") << "BarChart";
        QTest::newRow("extensions") << int(v1::REPORT_TYPE_EXTENSIONS) << QStringLiteral("File extensions") << "ProgressChart";
        QTest::newRow("format") << int(v1::REPORT_TYPE_FILE_FORMAT) << QStringLiteral("File format (PRONOM)") << "ProgressChart";
        QTest::newRow("mime") << int(v1::REPORT_TYPE_MIME_TYPE) << QStringLiteral("MIME type (PRONOM)") << "ProgressChart";
        QTest::newRow("class") << int(v1::REPORT_TYPE_FORMAT_CLASS) << QStringLiteral("Format class (PRONOM)") << "ProgressChart";
        QTest::newRow("multiple") << int(v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION)
                                  << QStringLiteral("Multiple identification (PRONOM)") << "PieChart";
        // A report type that the page does not know still gets a section, with a general title and
        // the progress chart as the fallback.
        QTest::newRow("unknown") << 42 << QStringLiteral("Unknown") << "ProgressChart";
    }

    void everySectionTitleAndChartKind()
    {
        QFETCH(int, report);
        QFETCH(QString, title);
        QFETCH(QString, chart);
        WorkspaceFixture f;
        AnalysisItem section(f.container, v1::ReportType(report));
        QCOMPARE(section.title(), title);
        // The class name comes from the meta object, so a chart class needs its own Q_OBJECT macro
        // to be told apart; without it the name of its base class would be reported.
        QCOMPARE(QString::fromLatin1(section.chart()->metaObject()->className()), chart);
        QCOMPARE(section.featureList()->reportType(), v1::ReportType(report));
        QLabel *heading = nullptr;
        // Only the section's direct children are searched, so a label inside the chart or the list
        // that happens to hold the same text is not taken for the heading.
        for (QLabel *candidate : section.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (candidate->text() == title)
                heading = candidate;
        }
        QVERIFY(heading);
        QCOMPARE(heading->font().pixelSize(), 20);
        QTRY_VERIFY(section.chart()->content());
        // Checked without waiting: chart and list draw on the same report, so once the chart has
        // its content the list must have it too.
        QVERIFY(section.featureList()->content());
    }

    void barsTakeThePaletteByPositionAndGreyFromTheFifteenth()
    {
        WorkspaceFixture f;
        // Seventeen bars go past the fourteen palette colours, which gives three grey ones at the
        // indexes 14 to 16. All seventeen are expected as bars of their own: a sizes report is not
        // shortened.
        f.fake().setFeatureCount(v1::REPORT_TYPE_SIZES, reportOf(numbered(17)));
        BarChart chart(f.container, v1::REPORT_TYPE_SIZES);
        QVERIFY(showsLoading(&chart));
        QTRY_VERIFY(chart.content());
        QCOMPARE(chart.width(), 500);
        // Seventeen bands need more than the least height.
        QVERIFY(chart.height() > 300);
        auto *series = seriesOf<QHorizontalStackedBarSeries>(&chart);
        QVERIFY(series);
        for (int i = 0; i < 14; ++i)
            QCOMPARE(barColor(series, i), withAlpha(getColor(i).rgb(), 95));
        QCOMPARE(barColor(series, 14), withAlpha(0xDADADA, 95));
        QCOMPARE(barColor(series, 16), withAlpha(0xDADADA, 95));
        // The grey bars share one set, in which each count sits at its own index, so index 15
        // holds 16 and index 16 holds 17. The colour checks above already proved that such a set
        // exists, so the loop cannot pass by finding none.
        for (QBarSet *set : series->barSets()) {
            if (set->color() == withAlpha(0xDADADA, 95)) {
                QCOMPARE(set->at(15), 16.0);
                QCOMPARE(set->at(16), 17.0);
            }
        }

        QChart *shown = qobject_cast<QChartView *>(chart.content())->chart();
        QCOMPARE(shown->margins().top(), 10);
        const auto categories = qobject_cast<QCategoryAxis *>(shown->axes(Qt::Vertical).value(0));
        QVERIFY(categories);
        QCOMPARE(categories->count(), 17);
        QCOMPARE(categories->categoriesLabels().first(), QStringLiteral("v0"));
        // Bars are centred on whole numbers, so the category of bar 16 has to end half a unit
        // later, at 16.5. Ends on whole numbers would shift the names against the bars.
        QCOMPARE(categories->endValue(QStringLiteral("v16")), 16.5);
        // A vertical axis counts upwards by default; reversed, it puts the report's first feature
        // at the top.
        QVERIFY(categories->isReverse());
        QVERIFY(categories->isLineVisible());
        QCOMPARE(categories->linePen(), QPen(QColor(0xE8E8E8), 1));
        QVERIFY(!categories->isGridLineVisible());
        QVERIFY(categories->labelsVisible());
        const auto counts = qobject_cast<QValueAxis *>(shown->axes(Qt::Horizontal).value(0));
        QVERIFY(counts);
        QVERIFY(!counts->isLineVisible());
        QVERIFY(counts->isGridLineVisible());
        QCOMPARE(counts->gridLinePen(), QPen(QColor(0xE8E8E8), 1));
        QVERIFY(counts->max() >= 17);
    }

    void duplicatesShowTheLargestGroupsByShortDigest()
    {
        WorkspaceFixture f;
        Counts groups;
        QStringList digests;
        for (int i = 0; i < 20; ++i) {
            // Eight hexadecimal digits of the index and 56 times "a" make 64 characters, so the
            // digests differ early; number 19 starts with "00000013". The counts fall from 40 to
            // 21.
            digests.append(QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')) + QString(56, u'a'));
            groups.append({digests.last(), 40 - i});
        }
        // Two groups alike in their first ten digits name every bar by eleven.
        digests[1] = digests[0].left(10) + QString(54, u'b');
        // The digest is changed after the groups were filled, so the group has to be given the new
        // text as well. It shares "00000000aa" with the first one and differs at the eleventh
        // character.
        groups[1].first = digests[1];
        f.fake().setFeatureCount(v1::REPORT_TYPE_DUPLICATES, reportOf(groups));
        AnalysisItem section(f.container, v1::REPORT_TYPE_DUPLICATES);
        auto *chart = qobject_cast<BarChart *>(section.chart());
        QVERIFY(chart);
        QTRY_VERIFY(chart->content());

        auto *series = seriesOf<QHorizontalStackedBarSeries>(chart);
        QVERIFY(series);
        // The set of the first colour ends with its only bar and is not filled up with zeros for
        // the others. This is the case for which barColor checks a set's length.
        QCOMPARE(series->barSets().value(0)->count(), 1);
        QChart *shown = qobject_cast<QChartView *>(chart->content())->chart();
        const auto categories = qobject_cast<QCategoryAxis *>(shown->axes(Qt::Vertical).value(0));
        QVERIFY(categories);
        const QStringList labels = categories->categoriesLabels();
        QCOMPARE(labels.size(), 15);
        QCOMPARE(labels.first(), digests[0].left(11) + QChar(0x2026));
        QCOMPARE(labels.value(13), digests[13].left(11) + QChar(0x2026));
        QCOMPARE(labels.last(), QStringLiteral("other"));
        QCOMPARE(barColor(series, 14), withAlpha(0xDADADA, 95));
        QCOMPARE(chart->barToolTip(0), digests[0] + QStringLiteral(" (40)"));
        // The groups 14 to 19 fall into "other". Their counts are 40 - 14 = 26 down to 40 - 19 =
        // 21, which makes 141.
        QCOMPARE(chart->barToolTip(14), QStringLiteral("other (%1)").arg(26 + 25 + 24 + 23 + 22 + 21));
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        // The signal is sent by hand in place of a moved mouse. It names index 3 together with the
        // first set, which has a single value, so the tool tip has to be found from the index
        // alone: 40 - 3 = 37.
        emit series->hovered(true, 3, series->barSets().first());
        QTRY_COMPARE(QToolTip::text(), digests[3] + QStringLiteral(" (37)"));

        // The list keeps every group, whole.
        QTRY_VERIFY(section.featureList()->list());
        QListWidget *rows = section.featureList()->list();
        QCOMPARE(rows->count(), 20);
        QCOMPARE(rows->item(19)->toolTip(), digests[19]);
    }

    void duplicatesAreOneBarPerGroupNamedByItsFirstFile()
    {
        WorkspaceFixture f;
        FeatureReport groups;
        // The repeated name is the point of the test: a QCategoryAxis takes each label only once,
        // so equal names must be made distinct or a bar would lose its category.
        const QStringList names{"report.pdf", "photo.jpg", "report.pdf"};
        for (int i = 0; i < names.size(); ++i) {
            auto *group = groups.add_features();
            // arg replaces both places marked %1, so group 1 has the value "1aaaa,1bbbb": two
            // hashes joined by a comma, as one value.
            group->set_value(QStringLiteral("%1aaaa,%1bbbb").arg(i).toStdString());
            group->set_count(4 - i);
            group->set_label(names[i].toStdString());
        }
        f.fake().setFeatureCount(v1::REPORT_TYPE_DUPLICATES, groups);
        AnalysisItem section(f.container, v1::REPORT_TYPE_DUPLICATES);
        auto *chart = qobject_cast<BarChart *>(section.chart());
        QVERIFY(chart);
        QTRY_VERIFY(chart->content());
        const auto asked = f.fake().requests<v1::PreparedFeatureCountRequest>("PreparedFeatureCount");
        QCOMPARE(asked.size(), size_t(1));
        // The has_ check tells a flag that was really sent from one that merely reads as its
        // default.
        QVERIFY(asked[0].has_duplicate_groups() && asked[0].duplicate_groups());
        QChart *shown = qobject_cast<QChartView *>(chart->content())->chart();
        const auto categories = qobject_cast<QCategoryAxis *>(shown->axes(Qt::Vertical).value(0));
        QVERIFY(categories);
        // Two groups whose first files share a name are two bars.
        QCOMPARE(categories->categoriesLabels().size(), 3);
        QCOMPARE(chart->barToolTip(0), QStringLiteral("report.pdf (4)"));
        QCOMPARE(chart->barToolTip(1), QStringLiteral("photo.jpg (3)"));
        // The list queries by the group's hashes, which select its files.
        QTRY_VERIFY(section.featureList()->list());
        QListWidget *rows = section.featureList()->list();
        QCOMPARE(rows->count(), 3);
        // The row keeps the group's value beside the name it shows. Two groups both named
        // "report.pdf" can thus still be told apart in a query.
        QCOMPARE(rows->item(1)->data(Qt::UserRole).toString(), QStringLiteral("1aaaa,1bbbb"));
    }

    void everyBarIsNamed_data()
    {
        QTest::addColumn<int>("count");
        // One bar is first and last at once, two are nothing but ends, and with 40 the names no
        // longer fit the least height, so the chart has to grow.
        for (int count : {1, 2, 8, 15, 40})
            QTest::newRow(qPrintable(QString::number(count))) << count;
    }

    // Regression: the first and the last category labels were dropped, each
    // reaching half a label past the end of its axis.
    void everyBarIsNamed()
    {
        QFETCH(int, count);
        WorkspaceFixture f;
        Counts features;
        for (int i = 0; i < count; ++i)
            features.append({QStringLiteral("<%1KB").arg(i), count - i});
        f.fake().setFeatureCount(v1::REPORT_TYPE_SIZES, reportOf(features));
        BarChart chart(f.container, v1::REPORT_TYPE_SIZES);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QTRY_VERIFY(chart.content());
        auto *view = qobject_cast<QChartView *>(chart.content());
        QVERIFY(view);
        // Text positions mean nothing before the chart has been laid out; a plot area with some
        // height shows that this has happened.
        QTRY_VERIFY(view->chart()->plotArea().height() > 0);
        const QMap<QString, QRectF> shown = visibleTexts(view);
        QList<QRectF> places;
        // Walks the features in report order, so `places` ends up in the order of the bars and
        // neighbours can be compared below. The values begin with "<", so a name swallowed as
        // markup would be missing here.
        for (const auto &[value, ignored] : std::as_const(features)) {
            QVERIFY2(shown.contains(value), qPrintable(value + QStringLiteral(" not in ") + shown.keys().join(u' ')));
            places.append(shown.value(value));
        }
        // Each label has a line of its own: the chart grows rather than
        // letting them overlap.
        for (int i = 1; i < places.size(); ++i)
            QVERIFY2(places[i - 1].bottom() <= places[i].top() + 1, qPrintable(features[i].first));
        QCOMPARE(chart.width(), 500);
        QVERIFY(chart.height() >= 300);
    }

    // Regression: a collection modified in one month showed an empty chart.
    void aSingleMonthDrawsAVisiblePoint()
    {
        WorkspaceFixture f;
        f.fake().setFeatureCount(v1::REPORT_TYPE_MODIFIED, reportOf(Counts{{QStringLiteral("2024-11"), 12}}));
        LineChart chart(f.container, v1::REPORT_TYPE_MODIFIED);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QTRY_VERIFY(chart.content());
        auto *view = qobject_cast<LineChartView *>(chart.content());
        QVERIFY(view);
        // The chart is 500 wide, so a plot area of more than 400 means that it has its final
        // layout and not a provisional one.
        QTRY_VERIFY(view->chart()->plotArea().width() > 400);
        auto *line = seriesOf<QLineSeries>(&chart);
        QVERIFY(line);
        QCOMPARE(line->count(), 1);
        // A line through one datum has no length and draws nothing, so the point itself must be
        // made visible.
        QVERIFY(line->pointsVisible());
        // The point is painted in the line's colour.
        const QImage shown = view->grab().toImage();
        // Counts only pixels of exactly the line's colour; edge pixels blended by antialiasing are
        // left out. At least twenty are asked for, so that a stray pixel does not pass for a
        // visible point.
        int painted = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                painted += shown.pixelColor(x, y) == QColor(0xFF7F3E);
        }
        QVERIFY2(painted >= 20, qPrintable(QString::number(painted)));
    }

    void theLineNamesAtMostTenCategoriesAndShowsThePressedDatum()
    {
        WorkspaceFixture f;
        Counts months;
        // Runs from "2020-01" to "2022-01", with counts that go from 1 to 7 and start again. Index
        // 4 is "2020-05" with count 5, the datum that is pressed below.
        for (int i = 0; i < 25; ++i)
            months.append({QStringLiteral("%1-%2").arg(2020 + i / 12).arg(i % 12 + 1, 2, 10, QLatin1Char('0')), i % 7 + 1});
        f.fake().setFeatureCount(v1::REPORT_TYPE_MODIFIED, reportOf(months));
        LineChart chart(f.container, v1::REPORT_TYPE_MODIFIED);
        chart.show();
        QTRY_VERIFY(chart.content());
        auto *view = qobject_cast<LineChartView *>(chart.content());
        QVERIFY(view);

        auto *area = seriesOf<QAreaSeries>(&chart);
        QVERIFY(area);
        QCOMPARE(area->brush().color(), withAlpha(0xFF7F3E, 80));
        auto *line = seriesOf<QLineSeries>(&chart);
        QVERIFY(line);
        QCOMPARE(line->count(), 25);
        QCOMPARE(line->pen().color(), QColor(0xFF7F3E));
        QCOMPARE(area->upperSeries()->count(), 25);

        const auto categories = qobject_cast<QCategoryAxis *>(view->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(categories);
        const QStringList labels = categories->categoriesLabels();
        QVERIFY(labels.size() <= 10);
        QCOMPARE(labels.first(), QStringLiteral("2020-01"));
        // With 25 months every third one is named, so the second label is that of index 3,
        // "2020-04".
        QCOMPARE(labels.value(1), QStringLiteral("2020-04"));

        QCOMPARE(view->selectedIndex(), -1);
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // The chart lays its plot out on a later turn of the event loop.
        QTRY_VERIFY(view->chart()->plotArea().width() > 400);
        // Three steps lead from a datum to a pixel: values to chart coordinates, chart to scene,
        // scene to viewport. The press goes to the viewport because that is the widget which
        // receives a graphics view's mouse events.
        const QPointF datum = view->chart()->mapToPosition(QPointF(4, 5), line);
        const QPoint at = view->mapFromScene(view->chart()->mapToScene(datum));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        // The press alone selects the datum; the checks stand before the release, so they do not
        // depend on what the release does.
        QCOMPARE(view->selectedIndex(), 4);
        QCOMPARE(view->tooltipText(), QStringLiteral("last modified: 2020-05\ncount: 5"));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    }

    void axisLabelsAreEvenlySpaced_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("none") << 0 << QList<int>();
        QTest::newRow("ten") << 10 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("eleven") << 11 << QList<int>{0, 2, 4, 6, 8, 10};
        // The step is the smallest that keeps to ten labels: a step of 2 would name 13 of 25
        // categories, a step of 3 names 9. Likewise 11 categories need a step of 2 and get 6
        // labels.
        QTest::newRow("twenty-five") << 25 << QList<int>{0, 3, 6, 9, 12, 15, 18, 21, 24};
    }

    void axisLabelsAreEvenlySpaced()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, expected);
        // The last category is named only when the step lands on it, as with 24 here; the spacing
        // is not bent to reach it.
        QCOMPARE(labelledCategories(count, 10), expected);
    }

    void pieSectorsTakeTheReportsOrderAndPalette()
    {
        WorkspaceFixture f;
        f.fake().setFeatureCount(v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION,
                                 reportOf({{QStringLiteral("fmt/1+fmt/2"), 6}, {QStringLiteral("x-fmt/3+fmt/4"), 2}}));
        PieChart chart(f.container, v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QTRY_VERIFY(chart.content());
        QCOMPARE(chart.size(), QSize(500, 200));
        auto *series = seriesOf<QPieSeries>(&chart);
        QVERIFY(series);
        const QList<QPieSlice *> slices = series->slices();
        QCOMPARE(slices.size(), 2);
        QCOMPARE(slices[0]->label(), QStringLiteral("fmt/1+fmt/2"));
        // 6 of 8 identifications, so the first sector is three quarters of the disc.
        QCOMPARE(slices[0]->percentage(), 0.75);
        QCOMPARE(slices[0]->color(), QColor(0xFF7F3E));
        QCOMPARE(slices[1]->color(), QColor(0x604CC3));

        // Regression: the sector labels were cut at the sectors' edges; a
        // legend beside the disc names each sector whole instead.
        QVERIFY(!slices[1]->isLabelVisible());
        auto *view = qobject_cast<QChartView *>(chart.content());
        QLegend *legend = view->chart()->legend();
        QVERIFY(legend->isVisible());
        QCOMPARE(legend->alignment(), Qt::AlignRight);
        QCOMPARE(legend->font().pixelSize(), 10);
        QTRY_VERIFY(view->chart()->plotArea().width() > 0);
        const QMap<QString, QRectF> texts = visibleTexts(view);
        QVERIFY2(texts.contains(QStringLiteral("x-fmt/3+fmt/4")), qPrintable(texts.keys().join(u' ')));
        // The name must lie to the right of the plot area, which proves that it comes from the
        // legend and not from a label on the sector. The one pixel is leeway for rounding.
        QVERIFY(texts.value(QStringLiteral("x-fmt/3+fmt/4")).left() > view->chart()->plotArea().right() - 1);
    }

    void aPieOfManyValuesShowsTheLargestAndOther()
    {
        WorkspaceFixture f;
        f.fake().setFeatureCount(v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION, reportOf(numbered(20)));
        PieChart chart(f.container, v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION);
        QTRY_VERIFY(chart.content());
        auto *series = seriesOf<QPieSeries>(&chart);
        QVERIFY(series);
        // Fourteen values and "other", the same shortening as in the bars of duplicates and the
        // segmented bar.
        QCOMPARE(series->count(), 15);
        QCOMPARE(series->slices().last()->label(), QStringLiteral("other"));
        // Fifteen legend lines need more than the least height.
        QVERIFY(chart.height() > 200);
    }

    void theSegmentedBarIsPaintedInItsColours()
    {
        WorkspaceFixture f;
        f.fake().setFeatureCount(v1::REPORT_TYPE_MIME_TYPE, reportOf(numbered(20)));
        ProgressChart chart(f.container, v1::REPORT_TYPE_MIME_TYPE);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QTRY_VERIFY(chart.content());
        QCOMPARE(chart.size(), QSize(500, 300));
        auto *bar = qobject_cast<SegmentedBar *>(chart.content());
        QVERIFY(bar);
        // Content that arrives on a shown chart is laid out on a later turn.
        QTRY_COMPARE(bar->width(), 500);
        const QList<QRectF> rects = bar->segmentRects();
        QCOMPARE(rects.size(), 15);
        // The bar keeps a margin of 16 on either side and gaps of 3 between its segments. With 15
        // segments that leaves 500 - 32 - 42 = 426 for the segments themselves, and "other" with
        // 105 of 210 takes 213 of them.
        QCOMPARE(rects.first().left(), 16.0);
        QCOMPARE(rects.first().top(), 6.0);
        QCOMPARE(rects.first().height(), 10.0);
        QCOMPARE(rects[1].left() - rects[0].right(), 3.0);
        QCOMPARE(rects.last().right(), 500.0 - 16);
        // "other" holds 15 + ... + 20 of the total 210.
        QVERIFY(qAbs(rects.last().width() / (500 - 32 - 14 * 3) - 105.0 / 210) < 1e-9);

        // Reads the painted pixels, since segmentRects only tells where the segments ought to be.
        // Both samples are taken from the middle of wide segments, 213 and about 28 pixels, away
        // from any blended edge.
        const QImage image = bar->grab().toImage();
        QCOMPARE(image.pixelColor(rects.last().center().toPoint()), QColor(0xDADADA));
        QCOMPARE(image.pixelColor(rects[13].center().toPoint()), QColor(0x8ACBBB));
    }

    void aSegmentedReportWithoutFeaturesShowsThePlaceholder()
    {
        WorkspaceFixture f;
        f.fake().setFeatureCount(v1::REPORT_TYPE_EXTENSIONS, FeatureReport());
        ProgressChart chart(f.container, v1::REPORT_TYPE_EXTENSIONS);
        // A report that arrived without features has content of its own, a label, and must not go
        // on looking like one that is still being fetched.
        QTRY_COMPARE(shownText(chart.content()), QStringLiteral("Placeholder"));
    }

    void aFailedReportLeavesChartAndListLoading()
    {
        WorkspaceFixture f;
        f.fake().setFeatureCountFailing(v1::REPORT_TYPE_SIZES, true);
        AnalysisItem section(f.container, v1::REPORT_TYPE_SIZES);
        // Waits for the error in the provider, since neither view changes on a failure. Checked
        // any earlier, "loading" would only show that the answer was still on its way.
        QTRY_VERIFY(f.container.find(featuresProvider(v1::REPORT_TYPE_SIZES))->value().hasError());
        QVERIFY(showsLoading(section.chart()));
        QVERIFY(showsLoading(section.featureList()));
        QVERIFY(f.barrier());
        // One request serves both the chart and the list, and neither repeats it after the
        // failure.
        QCOMPARE(f.fake().count("PreparedFeatureCount"), 1);
    }

    void oddReportsAreDrawnWithoutHarm_data()
    {
        QTest::addColumn<Counts>("features");
        QTest::newRow("empty") << Counts();
        // All counts are zero, so their total is zero as well and no share can be found by
        // dividing by it.
        QTest::newRow("zero counts") << Counts{{QStringLiteral("a"), 0}, {QStringLiteral("b"), 0}};
        const int big = std::numeric_limits<qint32>::max();
        // The total of these two does not fit into 32 bits, which matters wherever shares are
        // taken of a sum.
        QTest::newRow("huge counts") << Counts{{QStringLiteral("a"), big}, {QStringLiteral("b"), big}};
        QTest::newRow("negative count") << Counts{{QStringLiteral("a"), -5}, {QStringLiteral("b"), 3}};
        QTest::newRow("many categories") << numbered(300);
        QTest::newRow("repeated and empty values")
            << Counts{{QString(), 1}, {QString(), 2}, {QStringLiteral("x"), 1}, {QStringLiteral("x"), 1}};
    }

    void oddReportsAreDrawnWithoutHarm()
    {
        QFETCH(Counts, features);
        WorkspaceFixture f;
        // One report for each kind of chart: bars, line, pie and segmented bar, in this order.
        const v1::ReportType reports[] = {v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED,
                                          v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION, v1::REPORT_TYPE_EXTENSIONS};
        for (v1::ReportType report : reports)
            f.fake().setFeatureCount(report, reportOf(features));
        for (v1::ReportType report : reports) {
            // The section lives for one turn of the loop only, so each kind of chart is also taken
            // down again with its odd report loaded.
            AnalysisItem section(f.container, report);
            section.show();
            QTRY_VERIFY(section.featureList()->list());
            QTRY_VERIFY(section.chart()->content());
            // The list keeps every feature, repeated and empty values included, whatever the chart
            // leaves out or sums up.
            QCOMPARE(section.featureList()->list()->count(), features.size());
            // Painting is where shares and scales are worked out.
            QVERIFY(!section.grab().isNull());
            if (auto *view = qobject_cast<LineChartView *>(section.chart()->content())) {
                QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(250, 150));
                // A press in the middle of the view selects some datum whenever there is one; with
                // an empty report the index must stay at -1.
                QCOMPARE(view->selectedIndex() >= 0, !features.isEmpty());
            }
        }
    }

    void querySelectionHandsTheTicksToTheWorkspace()
    {
        WorkspaceFixture f;
        f.fake().setFeaturesAvailable(available("", {v1::REPORT_TYPE_SIZES}));
        f.fake().setFeatureCount(v1::REPORT_TYPE_SIZES,
                                 reportOf({{QStringLiteral("0"), 2}, {QStringLiteral("<1KB"), 3}}));
        HomePage home(f.container);
        home.show();
        home.navigation()->button(1)->click();
        auto *page = qobject_cast<AnalysisPage *>(home.body());
        QVERIFY(page);
        QTRY_COMPARE(page->sections().size(), 1);
        FeatureList *list = page->sections()[0]->featureList();
        QTRY_VERIFY(list->list());
        // The second row is ticked first, so the expected "<1KB,0" shows that the order of the
        // ticks survives the way into the workspace.
        list->list()->item(1)->setCheckState(Qt::Checked);
        list->list()->item(0)->setCheckState(Qt::Checked);
        QTest::mouseClick(list->queryButton(), Qt::LeftButton);

        QTRY_VERIFY(qobject_cast<RecordsPage *>(home.body()));
        QCOMPARE(f.container.read(paneSelectionProvider)->value(), 0);
        QCOMPARE(f.container.find(queryRecordsProvider)->value().value_or(QString()), QStringLiteral("Sizes=<1KB,0"));
        const auto asked = [&f] {
            // Listings without a query can be among the requests, as the workspace also lists its
            // records unfiltered. They are skipped, and the first request that carries a query is
            // returned.
            for (const auto &request : f.fake().requests<v1::ListRecordsRequest>("ListRecords")) {
                if (request.has_query())
                    return QString::fromStdString(request.query());
            }
            return QString();
        };
        // The page changes before its request reaches the server, so the recorded requests are
        // searched again until the query turns up.
        QTRY_COMPARE(asked(), QStringLiteral("Sizes=<1KB,0"));
    }

    void querySelectionWithNothingTickedClearsTheQuery()
    {
        WorkspaceFixture f;
        f.fake().setFeaturesAvailable(available("", {v1::REPORT_TYPE_EXTENSIONS}));
        f.fake().setFeatureCount(v1::REPORT_TYPE_EXTENSIONS, reportOf({{QStringLiteral("pdf"), 2}}));
        HomePage home(f.container);
        home.show();
        home.navigation()->button(1)->click();
        auto *page = qobject_cast<AnalysisPage *>(home.body());
        QTRY_COMPARE(page->sections().size(), 1);
        FeatureList *list = page->sections()[0]->featureList();
        QTRY_VERIFY(list->list());
        // A query the analysis page is shown with is kept alive by a watcher.
        QObject keeper;
        f.container.watch(queryRecordsProvider, &keeper, [] {});
        // An earlier query must be in place before the click; otherwise its absence afterwards
        // would prove nothing.
        f.container.read(queryRecordsProvider)->set(QStringLiteral("Extension=txt"));
        QTest::mouseClick(list->queryButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<RecordsPage *>(home.body()));
        QCOMPARE(f.container.read(paneSelectionProvider)->value(), 0);
        // The provider still exists, thanks to the watcher, but holds no value: the query was
        // taken away and not replaced by an empty text.
        QVERIFY(!f.container.find(queryRecordsProvider)->value());
    }

    void leavingThePageDropsItsReportsAndReturningFetchesThemAnew()
    {
        WorkspaceFixture f;
        f.fake().setFeaturesAvailable(available("", {v1::REPORT_TYPE_SIZES}));
        f.fake().setFeatureCount(v1::REPORT_TYPE_SIZES, reportOf({{QStringLiteral("0"), 2}}));
        HomePage home(f.container);
        home.navigation()->button(1)->click();
        QTRY_COMPARE(f.fake().count("PreparedFeatureCount"), 1);
        // The first fetch must be complete before the page is left, so that the second request
        // counted below comes from returning and not from an unfinished start.
        QTRY_VERIFY(f.container.find(featuresProvider(v1::REPORT_TYPE_SIZES))->value().hasData());

        home.navigation()->button(0)->click();
        // Checked without waiting: the providers go as soon as their page does. Reports kept
        // beyond that could be shown again after the workspace has changed.
        QVERIFY(!f.container.contains(featuresAvailableProvider));
        QVERIFY(!f.container.contains(featuresProvider(v1::REPORT_TYPE_SIZES)));

        home.navigation()->button(1)->click();
        // The first wait ends as soon as two requests are in. The barrier and the second
        // comparison then make sure that no third one follows.
        QTRY_COMPARE(f.fake().count("PreparedFeatureCount"), 2);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("PreparedFeatureCount"), 2);
        QCOMPARE(f.fake().count("PreparedFeatureAvailable"), 2);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the class with the Q_OBJECT macro is defined in this source file and not in a header.
QTEST_MAIN(TestAnalysis)
#include "tst_analysis.moc"
