// The data entry filter dialog: its choices, and what confirming, cancelling
// and clearing do to the filter and to the requests that follow.
#include "dataentry/active_filter_bar.h"
#include "dataentry/data_entry_providers.h"
#include "dataentry/filter_selection.h"
#include "dataentry/record_filter.h"
#include "tests/data_entry_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace v1 = orvane::v1;

namespace {

// The texts keep the order of the box, so comparing them checks the order of the choices as well.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int item = 0; item < box->count(); ++item)
        texts.append(box->itemText(item));
    return texts;
}

} // namespace

// The dialog and the filter bar share their state through the fixture's container: the graph, the
// record types and the query each have a provider. The tests change the widgets, then check those
// providers and, where a reload matters, the requests the fake server received.
class TestDataEntryFilter : public QObject
{
    Q_OBJECT

private slots:
    void theFilterDialogOffersItsChoices()
    {
        DataEntryFixture f;
        FilterSelection dialog(f.container);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Filter list"));
        QVERIFY(dialog.maximumWidth() <= 300);
        QVERIFY(dialog.maximumHeight() <= 350);
        QCOMPARE(itemTexts(dialog.graphBox()), (QStringList{"Input Graph", "Output Graph"}));
        QCOMPARE(itemTexts(dialog.typesBox()), (QStringList{"Files and folders", "Files only", "Folders only"}));
        QCOMPARE(dialog.queryBox()->placeholderText(), QStringLiteral("E.g. Extension=jpg"));
        QStringList labels;
        // Only direct children are taken, which leaves out labels that belong to widgets nested
        // inside the dialog.
        for (const QLabel *label : dialog.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            labels.append(label->text());
        QCOMPARE(labels, (QStringList{"Graph", "Record Types", "Query"}));
        QCOMPARE(dialog.confirmButton()->text(), QStringLiteral("Confirm"));
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog.graphBox()->currentText(), QStringLiteral("Input Graph"));
        QCOMPARE(dialog.typesBox()->currentText(), QStringLiteral("Files and folders"));
        QCOMPARE(dialog.queryBox()->text(), QString());
    }

    void confirmingTheDefaultsChangesNothing()
    {
        DataEntryFixture f;
        QVERIFY(f.open());
        f.fake().clear();
        FilterSelection dialog(f.container);
        dialog.confirmButton()->click();
        // result() is an int, and QCOMPARE needs both sides to have the same type.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.resultText(), std::optional<QString>(QStringLiteral("Confirmed")));
        // A changed filter would have started counting at once.
        QVERIFY(!f.model()->count().isLoading());
        // Checked straight after the click, without returning to the event loop, so a reload that
        // had been started would still be seen as loading.
        QVERIFY(!f.container.find(dataEntryProvider(1))->value().isLoading());
        QCOMPARE(f.container.read(graphTypProvider)->value(), v1::GRAPH_TYPE_INPUT);
        // No filter is stored as no value at all, not as an empty list or an empty text.
        QVERIFY(!f.container.read(recordTypesProvider)->value());
        QVERIFY(!f.container.read(queryStringProvider)->value());
    }

    // `graph` and `choice` are positions in the two boxes, so choice 1 is files only and choice 2
    // folders only. `types` is what must be stored for them: files include virtual files, and
    // folders include archives. An empty list stands for no type filter.
    void reopeningShowsTheConfirmedChoice_data()
    {
        QTest::addColumn<int>("graph");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("query");
        QTest::addColumn<Types>("types");
        QTest::newRow("files only") << 0 << 1 << QString()
                                    << Types{v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_VIRTUAL_FILE};
        QTest::newRow("folders only, output graph, a query")
            << 1 << 2 << "Extension=jpg"
            << Types{v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::RECORD_TYPE_ARCHIVE,
                     v1::RECORD_TYPE_VIRTUAL_ARCHIVE};
        QTest::newRow("back to files and folders") << 0 << 0 << QString() << Types{};
    }

    void reopeningShowsTheConfirmedChoice()
    {
        QFETCH(int, graph);
        QFETCH(int, choice);
        QFETCH(QString, query);
        QFETCH(Types, types);
        DataEntryFixture f;
        // Files only is stored beforehand, so the row that goes back to files and folders has
        // something to remove, and the dialog cannot pass by leaving the filter untouched.
        f.container.read(recordTypesProvider)->set(1);
        {
            // The first dialog is gone before the second is built, so what the second shows must
            // come from the container.
            FilterSelection dialog(f.container);
            dialog.graphBox()->setCurrentIndex(graph);
            dialog.typesBox()->setCurrentIndex(choice);
            QTest::keyClicks(dialog.queryBox(), query);
            dialog.confirmButton()->click();
        }
        const auto &stored = f.container.read(recordTypesProvider)->value();
        // Whether a value is stored is checked apart from its content, because the next line turns
        // a missing value into an empty list and the two would look alike.
        QCOMPARE(stored.has_value(), !types.isEmpty());
        QCOMPARE(typeNumbers(stored.value_or(QList<v1::RecordType>{})), typeNumbers(types));
        QCOMPARE(f.container.read(recordTypesProvider)->asInt(), choice);
        // The box counts from 0 and the stored graph from 1: position 0 is stored as 1, position 1
        // as 2.
        QCOMPARE(int(f.container.read(graphTypProvider)->value()), graph == 0 ? 1 : 2);
        // An empty query types nothing, and must be stored as no value.
        QCOMPARE(f.container.read(queryStringProvider)->value(),
                 query.isEmpty() ? std::nullopt : std::optional<QString>(query));
        FilterSelection again(f.container);
        QCOMPARE(again.graphBox()->currentIndex(), graph);
        QCOMPARE(again.typesBox()->currentIndex(), choice);
        QCOMPARE(again.queryBox()->text(), query);
    }

    void cancellingKeepsTheFilter()
    {
        DataEntryFixture f;
        // The query is set before open(), so the first load already uses it and is over when the
        // dialog is cancelled.
        f.container.read(queryStringProvider)->set(QStringLiteral("Extension=txt"));
        QVERIFY(f.open());
        f.fake().clear();
        FilterSelection dialog(f.container);
        dialog.show();
        // All three inputs are changed, so a single one that reached its provider would show in
        // the checks below.
        dialog.graphBox()->setCurrentIndex(1);
        dialog.typesBox()->setCurrentIndex(2);
        dialog.queryBox()->clear();
        dialog.cancelButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.resultText(), std::optional<QString>(QStringLiteral("Cancelled")));
        QCOMPARE(f.container.read(graphTypProvider)->value(), v1::GRAPH_TYPE_INPUT);
        QVERIFY(!f.container.read(recordTypesProvider)->value());
        QCOMPARE(f.container.read(queryStringProvider)->value(), QStringLiteral("Extension=txt"));
        QVERIFY(!f.model()->count().isLoading());
    }

    void clearingTheQueryRemovesIt()
    {
        DataEntryFixture f;
        f.container.read(queryStringProvider)->set(QStringLiteral("Extension=txt"));
        QVERIFY(f.open());
        // Forgets the requests made by open(), so that the counts of 1 and the requests at
        // position 0 below belong to the confirmed change.
        f.fake().clear();
        FilterSelection dialog(f.container);
        QCOMPARE(dialog.queryBox()->text(), QStringLiteral("Extension=txt"));
        // The text is edited before it is deleted, so the box has really been typed into and ends
        // empty, not just untouched.
        QTest::keyClicks(dialog.queryBox(), "x");
        dialog.queryBox()->selectAll();
        QTest::keyClick(dialog.queryBox(), Qt::Key_Delete);
        dialog.confirmButton()->click();
        QVERIFY(!f.container.read(queryStringProvider)->value());
        QTRY_COMPARE(f.fake().count("CountRecords"), 1);
        // The query must be absent from the request, which is not the same as being sent empty.
        // Counting and listing are separate requests, so both are checked.
        QVERIFY(!f.fake().requests<v1::CountRecordsRequest>("CountRecords")[0].has_query());
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(!f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].has_query());
    }

    void theActiveFilterIsShownAboveTheTableAndCleared()
    {
        DataEntryFixture f;
        ActiveFilterBar bar(f.container);
        QVERIFY(bar.isHidden());
        // The bar follows the providers directly: setting a value is enough to show it, with no
        // wait in between.
        f.container.read(queryStringProvider)->set(QStringLiteral("Error=md5"));
        f.container.read(recordTypesProvider)->set(1);
        QVERIFY(!bar.isHidden());
        QCOMPARE(bar.textLabel()->text(), QStringLiteral("Filtered: query \u201CError=md5\u201D, files only"));
        QCOMPARE(bar.clearButton()->text(), QStringLiteral("Clear filter"));
        // One click removes both parts of the filter. Without a query or record types the bar
        // hides again.
        bar.clearButton()->click();
        QVERIFY(!f.container.read(queryStringProvider)->value().has_value());
        QCOMPARE(f.container.read(recordTypesProvider)->asInt(), 0);
        QVERIFY(bar.isHidden());
        // The graph chosen is no filter: it stays.
        f.container.read(recordTypesProvider)->set(2);
        // Only the part that is set is named, so nothing of the cleared query may be left in the
        // text.
        QCOMPARE(bar.textLabel()->text(), QStringLiteral("Filtered: folders only"));
    }
};

QTEST_MAIN(TestDataEntryFilter)
#include "tst_data_entry_filter.moc"
