// The data entry providers: the chosen column paths and the writes made
// through them, and the record types that stand for the filter's choices.
#include "dataentry/record_filter.h"
#include "tests/data_entry_fixture.h"

#include <QTest>

namespace v1 = orvane::v1;

class TestDataEntryProviders : public QObject
{
    Q_OBJECT

private slots:
    void aNameEditRefreshesTheTreeThatShowsIt_data()
    {
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("refetched");
        QTest::newRow("output name") << "orvane" << "output_name" << QList<int>{v1::GRAPH_TYPE_OUTPUT};
        QTest::newRow("input name") << "orvane" << "input_name" << QList<int>{v1::GRAPH_TYPE_INPUT};
        QTest::newRow("another namespace") << "mine" << "input_name" << QList<int>{};
        QTest::newRow("another field") << "orvane" << "algorithm" << QList<int>{};
    }

    void aNameEditRefreshesTheTreeThatShowsIt()
    {
        QFETCH(QString, nameSpace);
        QFETCH(QString, name);
        QFETCH(QList<int>, refetched);
        DataEntryFixture f;
        QVERIFY(f.openPage());
        Fieldpaths *fieldpaths = f.fieldpaths();
        fieldpaths->confirmSelection({{{"orvane", "checksum", 1}, {nameSpace, name, 2}}});
        bool answered = false;
        fieldpaths->putValue(42, 0, QStringLiteral("renamed"), [&answered] { answered = true; });
        QTRY_VERIFY(answered);
        QList<int> graphs;
        QTRY_COMPARE(f.fake().count("ListRecords"), int(refetched.size()));
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("ListRecords"), int(refetched.size()));
        for (const auto &request : f.fake().requests<v1::ListRecordsRequest>("ListRecords"))
            graphs.append(request.graph());
        QCOMPARE(graphs, refetched);
        // The listing leaves after the update, so it holds the new name.
        QCOMPARE(QString::fromStdString(f.fake().methods().at(0)), QStringLiteral("UpdateField"));
        const auto update = f.fake().requests<v1::UpdateFieldRequest>("UpdateField").at(0);
        QCOMPARE(update.id(), 42);
        QVERIFY(update.overwrite());
        QCOMPARE(update.path().entries_size(), 2);
        QCOMPARE(update.path().entries(0).index(), 1);
        QVERIFY(!update.path().entries(1).has_index());
        QCOMPARE(QString::fromStdString(update.field().namespace_()), nameSpace);
        QCOMPARE(QString::fromStdString(update.field().name()), name);
        QCOMPARE(update.field().value(), "renamed");
    }

    void aColumnWithoutPathWritesNothing()
    {
        DataEntryFixture f;
        Fieldpaths *fieldpaths = f.fieldpaths();
        bool answered = false;
        fieldpaths->putValue(42, 0, QStringLiteral("lost"), [&answered] { answered = true; });
        fieldpaths->confirmSelection({inputName, NodePath{}});
        fieldpaths->putValue(42, -1, QStringLiteral("lost"), [&answered] { answered = true; });
        fieldpaths->putValue(42, 2, QStringLiteral("lost"), [&answered] { answered = true; });
        fieldpaths->putValue(42, 1, QStringLiteral("lost"), [&answered] { answered = true; });
        bool kept = false;
        fieldpaths->putValue(42, 0, QStringLiteral("kept"), [&kept] { kept = true; });
        QTRY_VERIFY(kept);
        QVERIFY(!answered);
        QCOMPARE(f.sentValues(), QStringList{"kept"});
    }

    void theColumnSetStartsAsNoneAndRoundTrips_data()
    {
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("empty") << Selection{} << QStringList{};
        QTest::newRow("one top-level node") << Selection{inputName} << QStringList{"input_name"};
        QTest::newRow("two nested, in order") << Selection{secondAlgorithm, lastWriteTime}
                                              << QStringList{"algorithm", "LastWriteTime"};
        QTest::newRow("one node twice") << Selection{secondChecksum, secondChecksum}
                                        << QStringList{"checksum", "checksum"};
        QTest::newRow("an empty namespace") << Selection{{{"", "note", 3}}} << QStringList{"note"};
    }

    void theColumnSetStartsAsNoneAndRoundTrips()
    {
        QFETCH(Selection, selection);
        QFETCH(QStringList, titles);
        DataEntryFixture f;
        Fieldpaths *fieldpaths = f.fieldpaths();
        QVERIFY(!fieldpaths->value().has_value());
        QVERIFY(fieldpaths->asTitles().isEmpty());
        QVERIFY(fieldpaths->asSelection().isEmpty());
        QVERIFY(!fieldpaths->nth(0));

        fieldpaths->confirmSelection(selection);
        QVERIFY(fieldpaths->value().has_value());
        QCOMPARE(fieldpaths->value()->size(), selection.size());
        QCOMPARE(fieldpaths->asSelection(), selection);
        QCOMPARE(fieldpaths->asTitles(), titles);
        QVERIFY(!fieldpaths->nth(-1));
        QVERIFY(!fieldpaths->nth(int(selection.size())));
        if (!selection.isEmpty()) {
            const v1::FieldPath last = *fieldpaths->nth(int(selection.size()) - 1);
            QCOMPARE(last.entries_size(), int(selection.last().size()));
            QVERIFY(last.entries(0).has_namespace_());
        }
    }

    void recordTypesStandForTheDialogsChoices_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("includesRoot");
        QTest::newRow("files and folders") << 2 << 0 << 0 << true;
        QTest::newRow("files only") << 0 << 1 << 1 << false;
        QTest::newRow("folders only") << 1 << 2 << 2 << false;
        QTest::newRow("an unknown choice keeps files only") << 1 << 3 << 1 << false;
        QTest::newRow("a negative choice keeps none") << 0 << -1 << 0 << true;
    }

    void recordTypesStandForTheDialogsChoices()
    {
        QFETCH(int, before);
        QFETCH(int, choice);
        QFETCH(int, asInt);
        QFETCH(bool, includesRoot);
        DataEntryFixture f;
        RecordTypes *types = f.container.read(recordTypesProvider);
        types->set(before);
        types->set(choice);
        QCOMPARE(types->asInt(), asInt);
        QCOMPARE(types->includesRoot(), includesRoot);
    }

    void storedTypesReadAsTheChoiceTheyContain_data()
    {
        QTest::addColumn<Types>("types");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("includesRoot");
        QTest::newRow("a directory among others") << Types{v1::RECORD_TYPE_ARCHIVE, v1::RECORD_TYPE_DIRECTORY} << 2 << false;
        QTest::newRow("a file wins over a directory") << Types{v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_FILE} << 1
                                                      << false;
        QTest::newRow("virtual files alone") << Types{v1::RECORD_TYPE_VIRTUAL_FILE} << 0 << false;
        QTest::newRow("the root") << Types{v1::RECORD_TYPE_ROOT} << 0 << true;
        QTest::newRow("an empty list") << Types{} << 0 << false;
    }

    void storedTypesReadAsTheChoiceTheyContain()
    {
        QFETCH(Types, types);
        QFETCH(int, asInt);
        QFETCH(bool, includesRoot);
        DataEntryFixture f;
        RecordTypes *stored = f.container.read(recordTypesProvider);
        QList<v1::RecordType> list;
        for (int type : types)
            list.append(v1::RecordType(type));
        stored->set(std::optional(list));
        QCOMPARE(stored->asInt(), asInt);
        QCOMPARE(stored->includesRoot(), includesRoot);
    }
};

QTEST_MAIN(TestDataEntryProviders)
#include "tst_data_entry_providers.moc"
