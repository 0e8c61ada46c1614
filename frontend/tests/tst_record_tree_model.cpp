// The tick-box tree model: its structure under QAbstractItemModelTester, and
// the rules by which ticks spread down, sum up and turn into selections.
#include "tests/workspace_fixture.h"
#include "workspace/record_tree_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace v1 = orvane::v1;

namespace {

// Input root 1 { dir 3 { file 4, file 5 }, file 6, dir 7 (empty) }
std::shared_ptr<const v1::ListRecordsResponse> sampleListing()
{
    return std::make_shared<const v1::ListRecordsResponse>(
        node(1, v1::RECORD_TYPE_ROOT, "Input",
             {node(3, v1::RECORD_TYPE_DIRECTORY, "docs",
                   {node(4, v1::RECORD_TYPE_FILE, "a.txt"), node(5, v1::RECORD_TYPE_FILE, "b.txt")}),
              node(6, v1::RECORD_TYPE_FILE, "c.txt"), node(7, v1::RECORD_TYPE_DIRECTORY, "empty")}));
}

QModelIndex find(const RecordTreeModel &model, int id, const QModelIndex &parent = {})
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.recordId(index) == id)
            return index;
        if (const QModelIndex below = find(model, id, index); below.isValid())
            return below;
    }
    return {};
}

void tick(RecordTreeModel &model, int id, Qt::CheckState state)
{
    model.setData(find(model, id), state, Qt::CheckStateRole);
}

Qt::CheckState tickOf(const RecordTreeModel &model, int id)
{
    return find(model, id).data(Qt::CheckStateRole).value<Qt::CheckState>();
}

} // namespace

class TestRecordTreeModel : public QObject
{
    Q_OBJECT

private slots:
    void isAValidTreeModelThroughResetsAndTicks()
    {
        RecordTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setListing(sampleListing());
        tick(model, 4, Qt::Checked);
        tick(model, 1, Qt::Checked);
        tick(model, 3, Qt::Unchecked);
        model.setListing(sampleListing());
        model.setListing(nullptr);
        QCOMPARE(model.rowCount(), 0);
    }

    void showsTheListingAsItCame()
    {
        RecordTreeModel model;
        model.setListing(sampleListing());
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex root = model.rootIndex();
        QCOMPARE(root.data().toString(), QStringLiteral("Input"));
        QVERIFY(root.data(Qt::DecorationRole).isNull());
        QCOMPARE(model.rowCount(root), 3);
        QCOMPARE(model.index(0, 0, root).data().toString(), QStringLiteral("docs"));
        QCOMPARE(model.index(2, 0, root).data(RecordTreeModel::RecordIdRole).toInt(), 7);
        QVERIFY(!model.index(1, 0, root).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(model.parentRecordId(find(model, 5)), 3);
        QCOMPARE(model.parentRecordId(root), -1);
        QVERIFY(model.flags(root) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(root) & Qt::ItemIsSelectable));
    }

    void tickingOneOfSeveralChildrenMakesItsAncestorsPartlyTicked()
    {
        RecordTreeModel model;
        model.setListing(sampleListing());
        QSignalSpy ticks(&model, &RecordTreeModel::ticksChanged);
        tick(model, 4, Qt::Checked);
        QCOMPARE(ticks.count(), 1);
        QCOMPARE(tickOf(model, 3), Qt::PartiallyChecked);
        QCOMPARE(tickOf(model, 1), Qt::PartiallyChecked);
        QCOMPARE(model.tickedIds(true), (QList<int>{1, 3, 4}));
        QCOMPARE(model.tickedIds(false), QList<int>{4});
    }

    void tickingEveryChildTicksTheParent()
    {
        RecordTreeModel model;
        model.setListing(sampleListing());
        tick(model, 4, Qt::Checked);
        tick(model, 5, Qt::Checked);
        QCOMPARE(tickOf(model, 3), Qt::Checked);
        QCOMPARE(tickOf(model, 1), Qt::PartiallyChecked);
        QCOMPARE(model.tickedIds(false), (QList<int>{3, 4, 5}));
    }

    void tickingANodeTicksItsWholeSubtreeAndUntickingClearsIt()
    {
        RecordTreeModel model;
        model.setListing(sampleListing());
        tick(model, 1, Qt::Checked);
        QCOMPARE(model.tickedIds(false), (QList<int>{1, 3, 4, 5, 6, 7}));
        tick(model, 3, Qt::Unchecked);
        QCOMPARE(tickOf(model, 4), Qt::Unchecked);
        QCOMPARE(tickOf(model, 1), Qt::PartiallyChecked);
        QCOMPARE(model.tickedIds(false), (QList<int>{6, 7}));
        tick(model, 6, Qt::Unchecked);
        tick(model, 7, Qt::Unchecked);
        QCOMPARE(tickOf(model, 1), Qt::Unchecked);
        QVERIFY(model.tickedIds(true).isEmpty());
    }

    void aPartlyTickedNodeTickedAgainBecomesFullyTicked()
    {
        RecordTreeModel model;
        model.setListing(sampleListing());
        tick(model, 4, Qt::Checked);
        // Without a user tri-state, a tick box moves a partial tick to a full one.
        QVERIFY(!(model.flags(find(model, 3)) & Qt::ItemIsUserTristate));
        tick(model, 3, Qt::Checked);
        QCOMPARE(tickOf(model, 5), Qt::Checked);
        QCOMPARE(tickOf(model, 1), Qt::PartiallyChecked);
    }

    void aNewListingStartsUnticked()
    {
        RecordTreeModel model;
        model.setListing(sampleListing());
        tick(model, 1, Qt::Checked);
        model.setListing(sampleListing());
        QVERIFY(model.tickedIds(true).isEmpty());
    }

    void aDeepListingNeedsNoDeepCallStack()
    {
        // Built from the leaf up so that no step recurses.
        v1::ListRecordsResponse chain = node(100000, v1::RECORD_TYPE_FILE, "leaf");
        for (int id = 99999; id >= 3; --id) {
            v1::ListRecordsResponse parent = node(id, v1::RECORD_TYPE_DIRECTORY, "d");
            parent.mutable_children()->AddAllocated(new v1::ListRecordsResponse(std::move(chain)));
            chain = std::move(parent);
        }
        auto root = std::make_shared<v1::ListRecordsResponse>(node(1, v1::RECORD_TYPE_ROOT, "Input"));
        root->mutable_children()->AddAllocated(new v1::ListRecordsResponse(std::move(chain)));
        RecordTreeModel model;
        model.setListing(root);
        QModelIndex index = model.rootIndex();
        for (int depth = 0; depth < 10; ++depth)
            index = model.index(0, 0, index);
        model.setData(index, Qt::Checked, Qt::CheckStateRole);
        // A chain's ancestors each have one, fully ticked, child.
        QCOMPARE(model.tickedIds(false).size(), 99999);
        QCOMPARE(tickOf(model, 1), Qt::Checked);
        model.setListing(nullptr);
        // Released piecewise: the message's own destructor recurses per level.
        while (root->children_size() > 0) {
            std::unique_ptr<v1::ListRecordsResponse> child(root->mutable_children()->ReleaseLast());
            if (child->children_size() > 0)
                root->mutable_children()->AddAllocated(child->mutable_children()->ReleaseLast());
        }
    }
};

QTEST_MAIN(TestRecordTreeModel)
#include "tst_record_tree_model.moc"
