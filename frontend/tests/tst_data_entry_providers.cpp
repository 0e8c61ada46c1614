// The data entry providers: the chosen column paths and the writes made
// through them, and the record types that stand for the filter's choices.
#include "dataentry/add_field.h"
#include "dataentry/data_entry_command_bar.h"
#include "dataentry/metadata_templates.h"
#include "dataentry/record_filter.h"
#include "tests/data_entry_fixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace v1 = orvane::v1;

// Follows column paths from the moment they are confirmed to the requests that reach a fake
// server. A write names its column by number, which is looked up in the confirmed selection, and
// the path found there goes out in an UpdateField request. Templates and the adding of a field end
// by setting that same selection, so their tests read it back from the same object. The record
// type tests drive one setter by choice number and by explicit list, and compare the number and
// root flag read back. Each test builds its own fixture, so no selection or request log carries
// over.
class TestDataEntryProviders : public QObject
{
    Q_OBJECT

private slots:
    // The last column lists the graphs whose records must be listed again after the edit. The two
    // empty lists pin that namespace and name must both match: "input_name" under "mine" refreshes
    // nothing, and neither does "algorithm" under "orvane".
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
        // The edited name sits at the second level and both levels carry an index, so the checks
        // below can tell which index survives into the request.
        fieldpaths->confirmSelection({{{"orvane", "checksum", 1}, {nameSpace, name, 2}}});
        bool answered = false;
        fieldpaths->putValue(42, 0, QStringLiteral("renamed"), [&answered] { answered = true; });
        QTRY_VERIFY(answered);
        QList<int> graphs;
        // With an empty list this holds at once, and otherwise the wait ends as soon as the counts
        // agree. The same comparison is repeated after the barrier to catch a listing too many,
        // which this one alone would miss.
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
        // Index 1 of the checksum is sent, while the 2 given for the name below it is dropped:
        // only the top entry keeps its index.
        QCOMPARE(update.path().entries(0).index(), 1);
        QVERIFY(!update.path().entries(1).has_index());
        QCOMPARE(QString::fromStdString(update.field().namespace_()), nameSpace);
        QCOMPARE(QString::fromStdString(update.field().name()), name);
        QCOMPARE(update.field().value(), "renamed");
    }

    // Four writes have no path to go to: one before any selection exists, then columns -1, 2 and 1
    // of a two-column selection whose second path is empty. They send nothing and their callbacks
    // stay uncalled, so a caller can't wait for an answer to such a write.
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
        // A valid write goes last as a marker. Once its answer is in, a request from the earlier
        // calls would show up in the sent values as "lost" beside "kept".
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
        // Duplicates are kept as two columns, so the position of a path and its column number stay
        // the same thing.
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
        // Before any confirmation the value is absent, yet the titles and the selection already
        // read as empty lists, so callers need no check of their own.
        QVERIFY(!fieldpaths->value().has_value());
        QVERIFY(fieldpaths->asTitles().isEmpty());
        QVERIFY(fieldpaths->asSelection().isEmpty());
        QVERIFY(!fieldpaths->nth(0));

        fieldpaths->confirmSelection(selection);
        // Holds for the empty selection too: confirming no columns is a choice, and differs from
        // never having chosen.
        QVERIFY(fieldpaths->value().has_value());
        QCOMPARE(fieldpaths->value()->size(), selection.size());
        QCOMPARE(fieldpaths->asSelection(), selection);
        QCOMPARE(fieldpaths->asTitles(), titles);
        QVERIFY(!fieldpaths->nth(-1));
        // The size is one past the last column. For the empty selection this asks for column 0,
        // which must give nothing although a value is now present.
        QVERIFY(!fieldpaths->nth(int(selection.size())));
        if (!selection.isEmpty()) {
            const v1::FieldPath last = *fieldpaths->nth(int(selection.size()) - 1);
            QCOMPARE(last.entries_size(), int(selection.last().size()));
            // The row with the empty namespace needs this: the field must be set even when its
            // text is "", so that an empty namespace is not mistaken for an absent one.
            QVERIFY(last.entries(0).has_namespace_());
        }
    }

    // The first three rows start from a choice other than the expected one, so a setter that did
    // nothing would fail. Choice 3 leaves the earlier 1 in place, while -1 reads as 0 with the
    // root included.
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

    // A number of 0 does not imply the root here. Virtual files alone and an empty list both read
    // as 0 without it, whereas choice 0 made through the dialog's number includes it.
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
        // The optional hands over the list itself instead of a choice number, so combinations that
        // no choice produces can be stored.
        stored->set(std::optional(list));
        QCOMPARE(stored->asInt(), asInt);
        QCOMPARE(stored->includesRoot(), includesRoot);
    }

    void aTemplateKeepsItsColumnsAndRefusesWhatIsNoTemplate()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        // Must come before the first save: templates are stored below this directory, as the file
        // check further down shows, and the test must not touch the user's own.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const QList<NodePath> fields{NodePath{{"dc", "title", 0}}, NodePath{{"dc", "creator", 0}},
                                     NodePath{{"orvane", "checksum", 1, "MD5"}, {"orvane", "hash", 0}}};
        QVERIFY(MetadataTemplates::fromJson(MetadataTemplates::toJson(fields)) == fields);
        QString error;
        QVERIFY2(MetadataTemplates::save(QStringLiteral("Minutes series"), fields, &error), qPrintable(error));
        QVERIFY(QFile::exists(data.path() + "/orvane/templates/Minutes series.json"));
        QCOMPARE(MetadataTemplates::names(), QStringList{"Minutes series"});
        QVERIFY(MetadataTemplates::load(QStringLiteral("Minutes series")) == fields);
        // Names that are no file names, and files that are no templates.
        QVERIFY(!MetadataTemplates::save(QStringLiteral("../up"), fields, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!MetadataTemplates::save(QString(), fields, &error));
        QVERIFY(!MetadataTemplates::load(QStringLiteral("missing")));
        // In turn: no JSON, no object at the top, fields that are no list, a path without entries,
        // an entry without a name, a negative index, and a path that is a number.
        for (const QByteArray &bad : {QByteArray("not json"), QByteArray("[]"), QByteArray("{\"fields\": 3}"),
                                      QByteArray("{\"fields\": [[]]}"), QByteArray("{\"fields\": [[{\"index\": 0}]]}"),
                                      QByteArray("{\"fields\": [[{\"name\": \"t\", \"index\": -1}]]}"),
                                      QByteArray("{\"fields\": [3]}")}) {
            QVERIFY2(!MetadataTemplates::fromJson(bad), bad.constData());
        }
        // An empty list of fields is a valid template and must come back as a present, empty list,
        // not as the absent result that the bad inputs give.
        QVERIFY(MetadataTemplates::fromJson("{\"fields\": []}") == QList<NodePath>{});

        // The bar's menu takes a saved template's columns.
        DataEntryFixture f;
        DataEntryCommandBar bar(f.container);
        // Emitted by hand because the menu is never opened here; the saved template's entry is
        // looked up only after it.
        emit bar.templatesMenu()->aboutToShow();
        QAction *use = nullptr;
        for (QAction *action : bar.templatesMenu()->actions()) {
            if (action->text() == QLatin1String("Minutes series"))
                use = action;
        }
        QVERIFY(use);
        use->trigger();
        QVERIFY(f.fieldpaths()->asSelection() == fields);
        qunsetenv("XDG_DATA_HOME");
    }

    void addingAFieldWritesItToTheListedRecordsThatLackIt()
    {
        DataEntryFixture f;
        // Every record of the generated pages lacks the field but the first,
        // whose listing carries a value for it.
        f.fake().setPageSource([](const v1::ListRecordsRequest &request) {
            v1::ListRecordsResponse root = generatedPages(150)(request);
            for (auto &child : *root.mutable_children()) {
                child.clear_fields();
                // One field per record answers the single path asked for. Left blank, it marks a
                // record that lacks the field.
                v1::Field *field = child.add_fields();
                if (child.id() == 1000) {
                    field->set_namespace_("dc");
                    field->set_name("title");
                    field->set_value("kept");
                }
            }
            return root;
        });
        // Empty until the callback runs, so a reported failure can be told from an answer still to
        // come.
        std::optional<bool> done;
        Describing::addField(f.container, QStringLiteral("dc"), QStringLiteral("title"), [&](bool ok) { done = ok; });
        QTRY_VERIFY(done.has_value());
        QVERIFY(*done);
        const auto listed = f.fake().requests<v1::ListRecordsRequest>("ListRecords");
        // 150 records at 100 to a page make two listings, which arrive in page order.
        QCOMPARE(listed.size(), size_t(2));
        QCOMPARE(listed[0].page(), 1);
        QCOMPARE(listed[1].page(), 2);
        QCOMPARE(listed[0].fields(0).entries(0).name(), "title");
        const auto writes = f.fake().requests<v1::UpdateFieldRequest>("UpdateField");
        // 150 records less the one with id 1000, which already has a title.
        QCOMPARE(writes.size(), size_t(149));
        QSet<int> written;
        for (const v1::UpdateFieldRequest &write : writes) {
            // Without a path and with overwriting off, the request carries just the namespace, the
            // name and an empty value.
            QVERIFY(!write.has_path());
            QVERIFY(!write.overwrite());
            QCOMPARE(write.field().namespace_(), "dc");
            QCOMPARE(write.field().name(), "title");
            QCOMPARE(write.field().value(), "");
            written.insert(write.id());
        }
        // The set merges repeated ids, so 149 entries for 149 writes mean that no record was
        // written twice.
        QCOMPARE(written.size(), 149);
        QVERIFY(!written.contains(1000));
        // Adding a field also makes it a column; here no selection existed before.
        QVERIFY(f.fieldpaths()->asSelection() == (QList<NodePath>{NodePath{{"dc", "title", 0}}}));
        QVERIFY(Describing::dublinCoreElements().contains("rights"));
        QCOMPARE(Describing::dublinCoreElements().size(), 15);
    }
};

QTEST_MAIN(TestDataEntryProviders)
#include "tst_data_entry_providers.moc"
