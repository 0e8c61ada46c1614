// The data entry table's cells against the fake server: every change of a
// cell's text is written, in the order it was made, and nothing else is.
#include "tests/data_entry_fixture.h"

#include <QLineEdit>
#include <QMap>
#include <QScrollBar>
#include <QTest>

namespace v1 = orvane::v1;

// The tests that write choose their columns with confirmSelection() before open(), change cells by
// keys, setData() or putValue(), and then read back the requests the fake server recorded. The
// fixture is built anew in each test, so request counts start from zero.
class TestDataEntryCells : public QObject
{
    Q_OBJECT

private slots:
    // A row's `sent` holds one text for each change, not just the final one. Typing A and B into
    // an empty box and deleting both gives "a", "ab", "a" and "": four keys, four writes, the last
    // of them an empty text that must be sent like any other.
    void everyChangeOfACellSendsItsText_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("sent");
        const int back = Qt::Key_Backspace;
        QTest::newRow("type two, delete two") << QString() << QList<int>{Qt::Key_A, Qt::Key_B, back, back}
                                              << QStringList{"a", "ab", "a", ""};
        // A box opens with its text selected, as Qt's editors do.
        QTest::newRow("replace a value") << "r0c0" << QList<int>{Qt::Key_X} << QStringList{"x"};
        // End drops the selection and puts the cursor behind the text, so X appends instead of
        // replacing. End changes no text itself, so two keys make only one write.
        QTest::newRow("append to a value") << "r0c0" << QList<int>{Qt::Key_End, Qt::Key_X} << QStringList{"r0c0x"};
        // Three keys, two writes: End sends nothing, then each backspace takes one character off
        // "r0c0".
        QTest::newRow("delete from a value") << "r0c0" << QList<int>{Qt::Key_End, back, back}
                                             << QStringList{"r0c", "r0"};
        // There is nothing to delete, so the text does not change and the expected list is empty.
        QTest::newRow("backspace in an empty box") << QString() << QList<int>{back} << QStringList{};
    }

    void everyChangeOfACellSendsItsText()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, sent);
        DataEntryFixture f;
        // The generated pages put "r0c0" into this cell, so the rows that start empty need a page
        // source of their own, set before open() fetches anything.
        if (start.isEmpty()) {
            // A record that lacks the field: its cell starts empty.
            f.fake().setPageSource([](const v1::ListRecordsRequest &request) {
                // Only field 0, the column under test, is cleared. The ids, the names and the
                // second column stay as generated, so the checks on record 1000 hold for these
                // rows too.
                v1::ListRecordsResponse root = generatedPages(250)(request);
                for (auto &child : *root.mutable_children())
                    child.mutable_fields(0)->Clear();
                return root;
            });
        }
        // Two columns are chosen but only the first is typed into, so the field name checked below
        // also shows that the neighbour is left alone.
        f.fieldpaths()->confirmSelection({outputName, secondAlgorithm});
        QVERIFY(f.open());
        const QModelIndex cell = f.model()->index(0, DataEntryModel::FirstFieldColumn);
        QCOMPARE(cell.data().toString(), start);
        QVERIFY(f.type(cell, keys));
        // This wait ends as soon as the lists match, which is at once for the row that sends
        // nothing. The second compare, after barrier(), is the one that notices a write too many.
        QTRY_COMPARE(f.sentValues(), sent);
        QVERIFY(f.barrier());
        QCOMPARE(f.sentValues(), sent);
        // Each request must stand by itself: the record of row 0, the overwrite flag, and a path
        // of one entry, since output_name is a top-level field. The loop has nothing to check when
        // nothing was sent.
        for (const auto &request : f.fake().requests<v1::UpdateFieldRequest>("UpdateField")) {
            QCOMPARE(request.id(), 1000);
            QVERIFY(request.overwrite());
            QCOMPARE(request.path().entries_size(), 1);
            QCOMPARE(request.path().entries(0).name(), "output_name");
            QCOMPARE(request.field().namespace_(), "orvane");
            QCOMPARE(request.field().name(), "output_name");
        }
        // The cell shows the last text written. last() needs a list that is not empty, so the row
        // without writes compares with the start text instead.
        QCOMPARE(cell.data().toString(), sent.isEmpty() ? start : sent.last());
    }

    // All forty values go to the same cell without a return to the event loop in between, so later
    // ones are made before the test waits for the earlier ones. They all differ, so a swapped,
    // dropped or merged write changes the compared list.
    void writesReachTheServerInTheOrderTheyWereMade()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({outputName});
        QVERIFY(f.open());
        // Side by side, the server's handler threads could take these in any
        // order and keep an older text than the last one typed.
        QStringList typed;
        for (int n = 1; n <= 40; ++n) {
            typed.append(QString::number(n));
            f.fieldpaths()->putValue(7, 0, typed.last());
        }
        QTRY_COMPARE(f.sentValues(), typed);
    }

    // An edit is compared with the cell's last text. For the first cell "r2c0" equals the fetched
    // text and sends nothing, "new" is sent, and the second "new" sends nothing. The neighbour
    // sends "new" and then "r2c1", which makes three writes. setData() returns true for the
    // unchanged texts as well.
    void anUnchangedTextSendsNothing()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName, outputName});
        QVERIFY(f.open());
        DataEntryModel *model = f.model();
        const QModelIndex first = model->index(2, DataEntryModel::FirstFieldColumn);
        const QModelIndex second = model->index(2, DataEntryModel::FirstFieldColumn + 1);
        QVERIFY(model->setData(first, QStringLiteral("r2c0")));
        QVERIFY(model->setData(first, QStringLiteral("new")));
        QVERIFY(model->setData(first, QStringLiteral("new")));
        // The last sent text is the cell's own: the neighbour still starts
        // from what was fetched.
        QVERIFY(model->setData(second, QStringLiteral("new")));
        // This is the text that was fetched, but "new" has been sent since, so going back to it is
        // a change and must be written.
        QVERIFY(model->setData(second, QStringLiteral("r2c1")));
        // The count may pass through 3 on its way to a higher number, so it is checked again after
        // barrier().
        QTRY_COMPARE(f.fake().count("UpdateField"), 3);
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("UpdateField"), 3);
        // Calls close together may reach the fake's handlers either way round.
        QMap<QString, QStringList> sentByField;
        // Requests are grouped by field, because only the set of texts per field is compared here.
        // The order of writes is the subject of writesReachTheServerInTheOrderTheyWereMade().
        for (const auto &request : f.fake().requests<v1::UpdateFieldRequest>("UpdateField")) {
            QCOMPARE(request.path().entries(0).index(), 0);
            sentByField[QString::fromStdString(request.field().name())].append(
                QString::fromStdString(request.field().value()));
        }
        for (QStringList &values : sentByField)
            values.sort();
        QCOMPARE(sentByField.keys(), (QStringList{"input_name", "output_name"}));
        QCOMPARE(sentByField["input_name"], QStringList{"new"});
        QCOMPARE(sentByField["output_name"], (QStringList{"new", "r2c1"}));
        // Neither the type nor the path is a field.
        QVERIFY(!model->setData(model->index(2, DataEntryModel::PathColumn), QStringLiteral("x")));
    }

    // Tab into a hash selected it whole, ready to be overwritten by a slip.
    void computedValuesAreReadOnly_data()
    {
        // Each row makes its path the only field column. `editable` is the one expected answer for
        // the item flag, the result of setData(), the box opened by Tab and the number of writes.
        // Groups are listed beside single values, since a group can be chosen as a column too.
        QTest::addColumn<NodePath>("path");
        QTest::addColumn<bool>("editable");
        QTest::newRow("checksum algorithm") << secondAlgorithm << false;
        QTest::newRow("checksum group") << secondChecksum << false;
        QTest::newRow("uuid") << NodePath{{"orvane", "uuidv7", 0}} << false;
        // Two entries name a value inside a group: the id below format_identification.
        QTest::newRow("identification") << NodePath{{"orvane", "format_identification", 0},
                                                    {"pronom", "id", 0}} << false;
        QTest::newRow("input name") << inputName << true;
        // The file's times are what the ingest read from disk.
        QTest::newRow("file time") << lastWriteTime << false;
        QTest::newRow("file times group") << NodePath{{"orvane_windows", "file_information_basic", 0}} << false;
        QTest::newRow("job error") << NodePath{{"orvane", "error", 0}, {"orvane", "message", 0}} << false;
        QTest::newRow("descriptive") << NodePath{{"dc", "title", 0}} << true;
    }

    void computedValuesAreReadOnly()
    {
        QFETCH(NodePath, path);
        QFETCH(bool, editable);
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({path});
        QVERIFY(f.open());
        const QModelIndex cell = f.model()->index(3, DataEntryModel::FirstFieldColumn);
        QCOMPARE(bool(cell.flags() & Qt::ItemIsEditable), editable);
        // setData() can be called without asking for the flags, so the model must refuse by
        // itself. For an editable path this call makes the single write counted at the end.
        QCOMPARE(f.model()->setData(cell, QStringLiteral("typed")), editable);
        // Tab from the path cell opens no box on a computed value.
        f.view()->setCurrentIndex(f.model()->index(3, DataEntryModel::PathColumn));
        // Tab moves to the field cell in both cases. The difference is whether a line edit opens
        // there: indexWidget() gives null when there is none, and the cast keeps it null.
        QTest::keyClick(f.view(), Qt::Key_Tab);
        QCOMPARE(f.view()->currentIndex(), cell);
        QCOMPARE(qobject_cast<QLineEdit *>(f.view()->indexWidget(cell)) != nullptr, editable);
        QVERIFY(f.barrier());
        // Opening a box without typing sends nothing, so an editable path stays at the one write
        // from setData().
        QCOMPARE(f.fake().count("UpdateField"), editable ? 1 : 0);
    }

    // A name that is not UTF-8 showed as a box; an edit must keep its bytes.
    void namesThatAreNotUtf8ReadAndWriteBackTheirBytes()
    {
        // The name has three forms here: one byte on disk, four bytes on the wire, and the visible
        // characters \xE9 in the table. The edit starts from the visible form and must end in the
        // wire form.
        DataEntryFixture f;
        // caf\xE9 on disk reaches the desktop as wire text.
        const std::string wire = "caf\xF4\x8F\xBF\xA9-notes.txt";
        // The page source keeps its own copy of `wire`, used for both the record's name and its
        // field, so the path column and the name cell can be checked against the same bytes.
        f.fake().setPageSource([wire](const v1::ListRecordsRequest &request) {
            v1::ListRecordsResponse root = generatedPages(250)(request);
            for (auto &child : *root.mutable_children()) {
                child.set_name("/data/" + wire);
                child.mutable_fields(0)->set_value(wire);
            }
            return root;
        });
        f.fieldpaths()->confirmSelection({inputName});
        QVERIFY(f.open());
        QCOMPARE(f.cell(0, DataEntryModel::PathColumn), QStringLiteral("/data/caf\\xE9-notes.txt"));
        const QModelIndex cell = f.model()->index(0, DataEntryModel::FirstFieldColumn);
        QCOMPARE(cell.data().toString(), QStringLiteral("caf\\xE9-notes.txt"));
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), cell.data().toString());
        // End keeps the existing text, so the escaped character goes through the editor and back.
        // Replacing the whole text would not test that.
        QVERIFY(f.type(cell, {Qt::Key_End, Qt::Key_X}));
        QTRY_COMPARE(f.fake().count("UpdateField"), 1);
        // The compare is on raw bytes. Sending the visible backslash, x, E and 9 as typed
        // characters would fail here.
        QCOMPARE(f.fake().requests<v1::UpdateFieldRequest>("UpdateField")[0].field().value(), wire + "x");
    }

    void theTableScrollsSidewaysAndElidesInTheMiddle()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName, outputName, lastWriteTime, secondAlgorithm});
        QVERIFY(f.open());
        QCOMPARE(f.view()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(f.view()->textElideMode(), Qt::ElideMiddle);
        // A maximum above zero means the columns are wider than the viewport. It is waited for
        // because the layout may settle after the rows are shown.
        QTRY_VERIFY(f.view()->horizontalScrollBar()->maximum() > 0);
    }

    // The fake still counts a call that it fails, so the count shows the write was tried. The
    // table keeps showing its rows and the cell keeps the typed text.
    void aFailedUpdateIsNotReported()
    {
        DataEntryFixture f;
        f.fake().setCallFailing("UpdateField", true);
        f.fieldpaths()->confirmSelection({inputName});
        QVERIFY(f.open());
        const QModelIndex cell = f.model()->index(1, DataEntryModel::FirstFieldColumn);
        QVERIFY(f.model()->setData(cell, QStringLiteral("x")));
        QTRY_COMPARE(f.fake().count("UpdateField"), 1);
        QVERIFY(f.table->showsRows());
        QCOMPARE(cell.data().toString(), QStringLiteral("x"));
    }
};

// The generated main runs each private slot as a test, and a slot with a _data partner once for
// each of its rows. The moc file is included below because the class with Q_OBJECT is defined in
// this source file.
QTEST_MAIN(TestDataEntryCells)
#include "tst_data_entry_cells.moc"
