// The schema dialog with which the data entry columns are chosen: the working
// selection, the ticks, confirming and cancelling, loading and failure.
#include "dataentry/schema_details.h"
#include "dataentry/schema_selection.h"
#include "details/metadata_tree_view.h"
#include "tests/data_entry_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace v1 = orvane::v1;

// Opens the dialog over a fake server's schema record and follows ticks from the tree to the
// confirmed columns. The dialog starts from the columns already confirmed and loads its record
// asynchronously, so tests wait for it to be loaded before they touch the tree model, the view or
// the buttons. Ticks change a working selection held by the dialog, and only the confirm button
// hands that over to the shared column paths. The first test drives the working selection by
// itself, without a dialog or server.
class TestDataEntrySchema : public QObject
{
    Q_OBJECT

private slots:
    // Rows give the selection before, the new tick state, the path it applies to and the selection
    // after. A partial tick counts as no tick. Paths match as a whole, so neither a differing
    // index nor a parent in place of its child removes anything.
    void theWorkingSelectionChangesOnlyByTheToggledPath_data()
    {
        QTest::addColumn<Selection>("start");
        QTest::addColumn<int>("state");
        QTest::addColumn<NodePath>("path");
        QTest::addColumn<Selection>("expected");
        QTest::newRow("tick appends") << Selection{inputName} << int(Qt::Checked) << secondAlgorithm
                                      << Selection{inputName, secondAlgorithm};
        QTest::newRow("untick removes") << Selection{inputName, secondAlgorithm} << int(Qt::Unchecked) << inputName
                                        << Selection{secondAlgorithm};
        QTest::newRow("partly ticked removes") << Selection{inputName, secondChecksum} << int(Qt::PartiallyChecked)
                                               << secondChecksum << Selection{inputName};
        QTest::newRow("untick of a path not chosen") << Selection{inputName, secondChecksum} << int(Qt::Unchecked)
                                                     << secondAlgorithm << Selection{inputName, secondChecksum};
        QTest::newRow("the same names at another index") << Selection{firstAlgorithm} << int(Qt::Unchecked)
                                                         << secondAlgorithm << Selection{firstAlgorithm};
        QTest::newRow("a parent is not its child") << Selection{secondAlgorithm} << int(Qt::Unchecked)
                                                   << secondChecksum << Selection{secondAlgorithm};
        // Of three columns the first is removed and its twin stays, now at position 1, which the
        // test also expects as the index found for that path.
        QTest::newRow("only the first of twins goes")
            << Selection{inputName, lastWriteTime, inputName} << int(Qt::Unchecked) << inputName
            << Selection{lastWriteTime, inputName};
    }

    void theWorkingSelectionChangesOnlyByTheToggledPath()
    {
        QFETCH(Selection, start);
        QFETCH(int, state);
        QFETCH(NodePath, path);
        QFETCH(Selection, expected);
        SchemaSelection selection(start);
        // Asked before the change, so it is measured against the starting list.
        QCOMPARE(selection.isSelected(path), start.contains(path));
        selection.selectionChanged(Qt::CheckState(state), path);
        QCOMPARE(selection.paths(), expected);
        // A path that is gone must give -1, as the list's own search does. After "tick appends"
        // the expected index is 1.
        QCOMPARE(selection.indexSelected(path), int(expected.indexOf(path)));
    }

    void theSchemaDialogTicksTheChosenColumns()
    {
        DataEntryFixture f;
        // Confirmed before the dialog is built, so the ticks found below must come from the shared
        // columns. The order differs from the tree's on purpose of neither tick: only membership
        // matters for them.
        f.fieldpaths()->confirmSelection({secondAlgorithm, inputName});
        SchemaDetails dialog(f.container);
        dialog.show();
        QTRY_VERIFY(dialog.isLoaded());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Schema"));
        const MetadataTreeModel *model = dialog.schemaModel();
        QCOMPARE(model->indexOf(secondAlgorithm).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model->indexOf(inputName).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        for (const NodePath &other : {firstAlgorithm, secondChecksum, outputName, lastWriteTime}) {
            // Needed before the tick is read: data from an invalid index converts to 0, which is
            // also the value of an unticked box, so a missing node would pass as unticked.
            QVERIFY(model->indexOf(other).isValid());
            QCOMPARE(model->indexOf(other).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        }
        QCOMPARE(dialog.confirmButton()->text(), QStringLiteral("Confirm selection"));
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel selection"));
        // Compares the laid-out centres, so the confirm button must really stand to the left of
        // the cancel button.
        QVERIFY(dialog.confirmButton()->geometry().center().x() < dialog.cancelButton()->geometry().center().x());
    }

    // Eight identical "checksum (orvane)" groups could not be told apart, and a
    // column under one showed whichever checksum a record had first.
    void checksumGroupsAreToldApartByTheirAlgorithm()
    {
        DataEntryFixture f;
        v1::GetRecordResponse schema;
        schema.set_typ(v1::RECORD_TYPE_SCHEMA);
        // Two groups alike in name and namespace, with their algorithm's value as the only
        // difference.
        for (const char *algorithm : {"MD5", "SHA256"}) {
            *schema.add_metadata() = metadataNode("orvane", "checksum", "",
                                                  {metadataNode("orvane", "algorithm", algorithm),
                                                   metadataNode("orvane", "hash", "")});
        }
        *schema.add_metadata() = metadataNode("orvane", "format_identification", "",
                                              {metadataNode("sondrel", "version", "1")});
        // Has to be set before the dialog is built, since the dialog loads its record from the
        // fake.
        f.fake().setRecord(schema);
        SchemaDetails dialog(f.container);
        dialog.show();
        QTRY_VERIFY(dialog.isLoaded());
        const MetadataTreeModel *model = dialog.schemaModel();
        // Reads the label inside the item's widget, which is the text shown, instead of the
        // model's data.
        const auto label = [&dialog](const QModelIndex &index) {
            return dialog.schemaView()->indexWidget(index)->findChild<QLabel *>()->text();
        };
        QCOMPARE(label(model->index(0, 0)), QStringLiteral("checksum (orvane): MD5"));
        QCOMPARE(label(model->index(1, 0)), QStringLiteral("checksum (orvane): SHA256"));
        // The addition here is the namespace of the group's child, "sondrel", not the child's
        // value "1" as with a checksum's algorithm.
        QCOMPARE(label(model->index(2, 0)), QStringLiteral("format_identification (orvane): sondrel"));
        QCOMPARE(label(model->index(1, 0, model->index(1, 0))), QStringLiteral("hash (orvane)"));

        // Row 1 below top row 1 is the hash of the SHA256 group. Its path comes from the model, so
        // it carries whatever the model uses to tell the groups apart.
        const NodePath sha256Hash = dialog.schemaModel()->nodePath(model->index(1, 0, model->index(1, 0)));
        f.fieldpaths()->confirmSelection({sha256Hash});
        // The title names the algorithm as well, because "hash" alone would read the same for
        // either group.
        QCOMPARE(f.fieldpaths()->asTitles(), QStringList{"hash (SHA256)"});
        QCOMPARE(f.fieldpaths()->asSelection(), QList<NodePath>{sha256Hash});
        // Found in each record by its algorithm, not by its position.
        const v1::FieldPath sent = requestPath(*f.fieldpaths()->nth(0));
        // The condition on the algorithm takes the place of the index. With an index sent too, a
        // record that lists its checksums in another order would be matched by position.
        QVERIFY(!sent.entries(0).has_index());
        QCOMPARE(sent.entries(0).name(), "checksum");
        QCOMPARE(sent.entries(0).contains().name(), "algorithm");
        QCOMPARE(sent.entries(0).contains().value(), "SHA256");
        QCOMPARE(sent.entries(1).name(), "hash");
    }

    void confirmingGivesTheKeptColumnsFirstThenTheTickedOnes()
    {
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName, secondAlgorithm});
        SchemaDetails dialog(f.container);
        // The clicks below go to positions in the viewport, so the dialog gets a generous height
        // before it is shown and laid out.
        dialog.resize(500, 900);
        dialog.show();
        QTRY_VERIFY(dialog.isLoaded());
        MetadataTreeModel *model = dialog.schemaModel();
        MetadataTreeView *view = dialog.schemaView();

        // The user clicks the check boxes, which sit beside the item widgets.
        const auto click = [view](const QModelIndex &index) {
            const QRect box = view->checkRect(index);
            QVERIFY(!box.isEmpty());
            // An item widget lying over the box would receive a real user's click in its place,
            // and the box could not be ticked.
            QVERIFY(!view->indexWidget(index)->geometry().intersects(box));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
        };
        click(model->indexOf(inputName));
        QCOMPARE(model->indexOf(inputName).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        click(model->indexOf(lastWriteTime));
        QCOMPARE(model->indexOf(lastWriteTime).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Starting from input name and second algorithm, the untick leaves the algorithm alone and
        // the tick appends the write time. Kept columns therefore hold their order and new ones
        // follow.
        QCOMPARE(dialog.selection().paths(), (Selection{secondAlgorithm, lastWriteTime}));
        // Invoking an item elsewhere than on its box changes nothing.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->indexOf(outputName)).center());
        QCOMPARE(model->indexOf(outputName).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(dialog.selection().paths(), (Selection{secondAlgorithm, lastWriteTime}));
        // The shared columns still hold the old pair: ticks stay inside the dialog until it is
        // confirmed.
        QCOMPARE(f.fieldpaths()->asSelection(), (Selection{inputName, secondAlgorithm}));

        dialog.confirmButton()->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.resultText(), std::optional<QString>(QStringLiteral("User canceled dialog")));
        QCOMPARE(f.fieldpaths()->asSelection(), (Selection{secondAlgorithm, lastWriteTime}));
        QCOMPARE(f.fieldpaths()->asTitles(), (QStringList{"algorithm", "LastWriteTime"}));
    }

    // Parent and child are ticked independently. Ticking the checksum leaves its algorithm
    // unticked, and unticking the algorithm, which was not chosen, does not take the checksum
    // away.
    void tickingAParentChoosesTheParentAlone()
    {
        DataEntryFixture f;
        SchemaDetails dialog(f.container);
        // The dialog is never shown here; loading starts without it, and ticks set through the
        // model need no visible view.
        QTRY_VERIFY(dialog.isLoaded());
        MetadataTreeModel *model = dialog.schemaModel();
        QVERIFY(model->setData(model->indexOf(secondChecksum), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(model->indexOf(secondAlgorithm).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model->setData(model->indexOf(secondAlgorithm), Qt::Unchecked, Qt::CheckStateRole));
        dialog.confirmButton()->click();
        QCOMPARE(f.fieldpaths()->asSelection(), Selection{secondChecksum});
    }

    void cancellingOrEscapingKeepsTheColumns_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel selection") << false;
        QTest::newRow("Escape") << true;
    }

    void cancellingOrEscapingKeepsTheColumns()
    {
        QFETCH(bool, escape);
        DataEntryFixture f;
        f.fieldpaths()->confirmSelection({inputName});
        SchemaDetails dialog(f.container);
        dialog.show();
        QTRY_VERIFY(dialog.isLoaded());
        MetadataTreeModel *model = dialog.schemaModel();
        // One tick is taken away and another added, so a change that leaked out would leave the
        // output name in the columns instead of the input name.
        model->setData(model->indexOf(inputName), Qt::Unchecked, Qt::CheckStateRole);
        model->setData(model->indexOf(outputName), Qt::Checked, Qt::CheckStateRole);
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.cancelButton()->click();
        QVERIFY(!dialog.isVisible());
        // The two ways out differ in their result: the button leaves a text, while Escape leaves
        // none. Neither touches the columns.
        QCOMPARE(dialog.resultText(),
                 escape ? std::nullopt : std::optional<QString>(QStringLiteral("User canceled dialog")));
        QCOMPARE(f.fieldpaths()->asSelection(), Selection{inputName});
    }

    void theSchemaDialogSaysWhileLoadingAndWhenFailed()
    {
        DataEntryFixture f;
        {
            // The block ends this dialog's life before the failure is scripted, so the next dialog
            // loads anew and meets the error.
            SchemaDetails dialog(f.container);
            dialog.show();
            // Read straight after showing, before the event loop has had a chance to bring the
            // answer.
            QCOMPARE(dialog.stateLabel()->text(), QStringLiteral("loading..."));
            QVERIFY(!dialog.isLoaded());
            // The buttons exist only once the schema has loaded. Code that uses them has to wait
            // for that or test for null.
            QVERIFY(!dialog.confirmButton());
            QCOMPARE(dialog.windowTitle(), QString());
            QTRY_VERIFY(dialog.isLoaded());
        }

        f.fake().setCallFailing("GetRecord", true);
        f.fieldpaths()->confirmSelection({inputName});
        SchemaDetails dialog(f.container);
        dialog.show();
        QTRY_COMPARE(dialog.stateLabel()->text(), QStringLiteral("error: record failing as scripted"));
        QVERIFY(!dialog.isLoaded());
        QVERIFY(!dialog.confirmButton());
        // A failed dialog has no buttons at all, so the Escape key sent next is what closes it
        // here.
        QVERIFY(dialog.findChildren<QPushButton *>().isEmpty());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(f.fieldpaths()->asSelection(), Selection{inputName});
    }

    // Paths and tree positions must convert both ways. The second checksum is top row 4 with its
    // algorithm as first child, and the write time is the second child of top row 2.
    void theSchemaTreeIsNumberedOverTheWholeRecord()
    {
        DataEntryFixture f;
        SchemaDetails dialog(f.container);
        QTRY_VERIFY(dialog.isLoaded());
        const MetadataTreeModel *model = dialog.schemaModel();
        const QModelIndex second = model->index(4, 0);
        QCOMPARE(model->nodePath(second), secondChecksum);
        QCOMPARE(model->nodePath(model->index(0, 0, second)), secondAlgorithm);
        QCOMPARE(model->nodePath(model->index(1, 0, model->index(2, 0))), lastWriteTime);
        // A nested row has its widget too, not just the top level.
        QVERIFY(dialog.schemaView()->indexWidget(model->index(0, 0, second)));
        QCOMPARE(model->indexOf(secondAlgorithm), model->index(0, 0, second));
        QVERIFY(!model->indexOf({{"orvane", "checksum", 2}}).isValid());
        // Indexes below a parent don't start again at 0. The algorithm under the second checksum
        // continues the count from the first, so asking for number 0 there finds no node.
        QVERIFY(!model->indexOf({{"orvane", "checksum", 1}, {"orvane", "algorithm", 0}}).isValid());
        // An empty path names no node and must not resolve to some default row.
        QVERIFY(!model->indexOf({}).isValid());
    }
};

QTEST_MAIN(TestDataEntrySchema)
#include "tst_data_entry_schema.moc"
