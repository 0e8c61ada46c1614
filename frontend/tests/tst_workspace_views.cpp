// The workspace page as a user meets it: trees, ticks and selections, the
// context menu, the transfer buttons, the command bars and the commit
// notification, against the fake server.
#include "check_indicator.h"
#include "icons.h"
#include "details/record_details_dialog.h"
#include "tests/workspace_fixture.h"
#include "workspace/checksum_choice_dialog.h"
#include "workspace/commit_notification.h"
#include "workspace/input_command_bar.h"
#include "workspace/output_command_bar.h"
#include "workspace/output_context_menu.h"
#include "workspace/pending_choice.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_page.h"
#include "workspace/records_tree.h"
#include "workspace/records_tree_view.h"
#include "workspace/removal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace v1 = orvane::v1;

namespace {

// Ids are literal because the tests name records by number. Root 1 holds folder 3 with files 4 and
// 5, and file 6 beside it. Ticking 4 alone therefore leaves both 3 and 1 partly ticked, while
// ticking 3 and 6 covers the whole tree.
v1::ListRecordsResponse inputListing()
{
    return node(1, v1::RECORD_TYPE_ROOT, "Input",
                {node(3, v1::RECORD_TYPE_DIRECTORY, "docs",
                      {node(4, v1::RECORD_TYPE_FILE, "a.txt"), node(5, v1::RECORD_TYPE_FILE, "b.txt")}),
                 node(6, v1::RECORD_TYPE_FILE, "c.txt")});
}

// The ids share nothing with those of the input listing, so a record that turns up in the other
// tree can be told by its number. The root is 2, which the context menu rows use as the parent id
// of a top-level record. Folder 8 is complete with 9 and 10, and 11 stands outside it.
v1::ListRecordsResponse outputListing()
{
    return node(2, v1::RECORD_TYPE_ROOT, "Output",
                {node(8, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "box",
                      {node(9, v1::RECORD_TYPE_FILE, "x.txt"), node(10, v1::RECORD_TYPE_VIRTUAL_FILE, "y.txt")}),
                 node(11, v1::RECORD_TYPE_FILE, "z.txt")});
}

// Searches depth first and looks at each record before its children. The default parent is the
// invalid index, so the root record itself, a top-level row, can be found too. An absent id gives
// an invalid index, which tests use to show that a record is gone. Search again after a refresh
// instead of keeping the result, since a plain QModelIndex is not meant to outlive a change of the
// model.
QModelIndex find(const RecordTreeModel *model, int id, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (model->recordId(index) == id)
            return index;
        if (const QModelIndex below = find(model, id, index); below.isValid())
            return below;
    }
    return {};
}

// Separators become "|", so a single list comparison checks the entries, their order and their
// grouping.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList found;
    for (const QAction *action : actions)
        found.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    return found;
}

// Looks through submenus as well, so "UUIDv4" is found from the top menu without naming the menu
// that holds it. An entry is compared before its submenu is entered. The result is null when no
// text matches exactly, and callers trigger it directly, so texts passed in must be the full entry
// text.
QAction *actionIn(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = actionIn(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// The page is a member of the derived struct and so is destroyed before the base, which holds the
// container and the server that the page works with. Keep it that way round when moving members.
struct PageFixture : WorkspaceFixture
{
    // Null until open() or the test itself creates it, so a test can change listings or stop the
    // server before the page first asks for anything.
    std::unique_ptr<RecordsPage> page;
    // Titles in the order the pickers were asked for, cancelled ones included.
    QStringList pickerTitles;

    // The listings are in place before a page exists. A test that wants another first listing
    // replaces it between constructing the fixture and calling open().
    PageFixture()
    {
        fake().setListing(v1::GRAPH_TYPE_INPUT, inputListing());
        fake().setListing(v1::GRAPH_TYPE_OUTPUT, outputListing());
    }

    // Returns false if either tree fails to show in time, so callers wrap it in QVERIFY. The page
    // is really shown and sized because several tests click at positions taken from visualRect,
    // which needs a laid-out view.
    bool open()
    {
        page = std::make_unique<RecordsPage>(container);
        page->resize(1000, 600);
        page->show();
        if (!QTest::qWaitFor([this] { return page->inputTree()->showsTree() && page->outputTree()->showsTree(); }))
            return false;
        // Forgets the calls made while loading. Counts in the tests start from here, so a
        // "ListRecords" count of 1 means one refetch after opening. The listings themselves stay
        // set.
        fake().clear();
        return true;
    }

    // Pickers that note their title and answer `paths`, or cancel when empty.
    void answerPickers(QStringList paths)
    {
        // The paths are captured by value because the picker is called after answerPickers has
        // returned.
        auto picker = [this, paths](const QString &title) {
            pickerTitles.append(title);
            auto *choice = new PendingChoice;
            // The answer is queued, so it arrives from the event loop after the picker has
            // returned the choice and the caller could attach its handler. Answering at once would
            // resolve the choice before anyone listens. With the choice as context object, Qt
            // drops the call if the choice is destroyed first.
            QMetaObject::invokeMethod(choice, [choice, paths] {
                if (paths.isEmpty())
                    choice->cancel();
                else
                    choice->choose(paths);
            }, Qt::QueuedConnection);
            return choice;
        };
        // One picker serves directories and files alike, so the noted title is what tells a test
        // which command asked.
        page->inputBar()->setPickers(picker, picker);
        page->outputBar()->setDirectoryPicker(picker);
    }
};

} // namespace

// Slots that need a page build their own PageFixture, so no ticks, selections or recorded calls
// pass from one test to the next. A slot ending in _data supplies the rows for the slot of the
// same name, which then runs once per row.
class TestWorkspaceViews : public QObject
{
    Q_OBJECT

private slots:
    void treesShowTheirListingsExpanded()
    {
        PageFixture f;
        QVERIFY(f.open());
        RecordsTreeView *view = f.page->inputTree()->view();
        const RecordTreeModel *model = f.page->inputTree()->model();
        // Both the root and a folder below it must be open without any user action, so expanding
        // just the first level would not pass.
        QVERIFY(view->isExpanded(find(model, 1)));
        QVERIFY(view->isExpanded(find(model, 3)));
        QCOMPARE(find(model, 4).data().toString(), QStringLiteral("a.txt"));
        QVERIFY(f.page->outputTree()->view()->isExpanded(find(f.page->outputTree()->model(), 8)));
    }

    void anEmptyWorkspaceSaysWhatToDoFirst()
    {
        PageFixture f;
        // Replaces the fixture's listing before the page opens. The root has no children, which is
        // the state in which the hint is expected.
        f.fake().setListing(v1::GRAPH_TYPE_INPUT, node(1, v1::RECORD_TYPE_ROOT, "Input - add content to get started"));
        QVERIFY(f.open());
        QLabel *hint = f.page->firstStepHint();
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("To begin, choose \u201CAdd content\u201D and add a folder or files."));
        f.fake().setListing(v1::GRAPH_TYPE_INPUT, inputListing());
        // Changing the fake's listing alone does not reach the page; the provider has to be
        // invalidated to fetch it. The reply comes later, hence the waiting check that follows.
        f.container.invalidate(inputRecordsProvider);
        QTRY_VERIFY(!hint->isVisible());
        // The two commands that open pickers look different.
        QVERIFY(f.page->inputBar()->item("Add content")->icon().pixmap(16).toImage()
                != f.page->outputBar()->item("Set output directory")->icon().pixmap(16).toImage());
    }

    void aTreeWithoutListingShowsAnEmptyText()
    {
        PageFixture f;
        // The server goes away before the page is built, so the very first fetch fails. open() is
        // not used here because it waits for both trees to show, which cannot happen.
        f.server.stop();
        f.page = std::make_unique<RecordsPage>(f.container);
        QTRY_VERIFY(f.input()->value().hasError());
        QVERIFY(!f.page->inputTree()->showsTree());
        // Without a listing there is not even a root row.
        QCOMPARE(f.page->inputTree()->model()->rowCount(), 0);
    }

    void inputTicksReportFullAndPartialTicks()
    {
        PageFixture f;
        QVERIFY(f.open());
        RecordTreeModel *model = f.page->inputTree()->model();
        // File 5 stays unticked, so folder 3 and root 1 become partly ticked. The input selection
        // reports them along with 4, giving 1, 3, 4.
        model->setData(find(model, 4), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(f.container.read(inputSelectionProvider)->value(), (QList<int>{1, 3, 4}));
    }

    void outputTicksReportFullTicksOnly()
    {
        PageFixture f;
        QVERIFY(f.open());
        RecordTreeModel *model = f.page->outputTree()->model();
        // Folder 8 is partly ticked at this point because 10 is not, and the output selection
        // leaves it out.
        model->setData(find(model, 9), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(f.container.read(outputSelectionProvider)->value(), QList<int>{9});
        // Now all children of 8 are ticked, so 8 itself counts as fully ticked and joins the
        // selection. Root 2 stays out because 11 is still unticked.
        model->setData(find(model, 10), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(f.container.read(outputSelectionProvider)->value(), (QList<int>{8, 9, 10}));
    }

    // Every refresh scrolled back to the top, reopened what the user had
    // closed, and dropped the ticks while the selection still held them.
    void aNewListingKeepsTheTicksTheClosedFoldersAndTheCurrentRow()
    {
        PageFixture f;
        QVERIFY(f.open());
        RecordTreeModel *model = f.page->inputTree()->model();
        RecordsTreeView *view = f.page->inputTree()->view();
        model->setData(find(model, 6), Qt::Checked, Qt::CheckStateRole);
        // Leaves 4 unticked on purpose. Folder 3 is then partly ticked, and a refresh that
        // restored it as a full tick would wrongly take 4 along.
        model->setData(find(model, 5), Qt::Checked, Qt::CheckStateRole);
        view->collapse(find(model, 3));
        view->setCurrentIndex(find(model, 6));
        f.container.invalidate(inputRecordsProvider);
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        // The fake counting the request does not mean the reply has been applied. Without waiting
        // for loading to end, the checks below could pass against the old listing.
        QTRY_VERIFY(!f.input()->value().isLoading());
        // With true, partly ticked records are included: 1 and 3 are here although neither is
        // fully ticked.
        QCOMPARE(model->tickedIds(true), (QList<int>{1, 3, 5, 6}));
        QCOMPARE(find(model, 3).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QCOMPARE(f.container.read(inputSelectionProvider)->value(), (QList<int>{1, 3, 5, 6}));
        QVERIFY(!view->isExpanded(find(model, 3)));
        // Guards against a restore that closes every folder instead of the one the user closed.
        QVERIFY(view->isExpanded(find(model, 1)));
        QCOMPARE(model->recordId(view->currentIndex()), 6);
    }

    // Checks that the scroll position is restored by record and together with the closed folders,
    // at a size where the target row lies far below the first screen.
    void aLargeTreeKeepsItsTopRowAndClosedFoldersAcrossARefresh()
    {
        PageFixture f;
        // 1,000 folders of 100 files: 101,001 records.
        v1::ListRecordsResponse root = node(1, v1::RECORD_TYPE_ROOT, "Input");
        // Each folder takes 101 consecutive ids, its own and those of its 100 files. Folder n has
        // id 10 + 101n, so folder 2 is 212 and folder 600 is 60610, and the file in row 50 of
        // folder 600 is 60661.
        int id = 10;
        for (int folder = 0; folder < 1000; ++folder) {
            v1::ListRecordsResponse *dir = root.add_children();
            dir->set_id(id++);
            dir->set_typ(v1::RECORD_TYPE_DIRECTORY);
            dir->set_name("folder-" + std::to_string(folder));
            for (int file = 0; file < 100; ++file) {
                v1::ListRecordsResponse *leaf = dir->add_children();
                leaf->set_id(id++);
                leaf->set_typ(v1::RECORD_TYPE_FILE);
                leaf->set_name("file-" + std::to_string(file));
            }
        }
        f.fake().setListing(v1::GRAPH_TYPE_INPUT, root);
        QVERIFY(f.open());
        RecordTreeModel *model = f.page->inputTree()->model();
        RecordsTreeView *view = f.page->inputTree()->view();
        // This folder lies above the row scrolled to, so its state affects the scroll position. If
        // the refresh reopened it, 100 more rows would stand above the target and the same offset
        // would show a row 100 places earlier.
        const QModelIndex closedFolder = model->index(2, 0, model->rootIndex());
        view->collapse(closedFolder);
        // The id is kept because the index belongs to the listing that is about to be replaced.
        // indexOfRecord turns it back into an index afterwards.
        const int closedId = model->recordId(closedFolder);
        const QModelIndex middle = model->index(50, 0, model->index(600, 0, model->rootIndex()));
        view->scrollTo(middle, QAbstractItemView::PositionAtTop);
        const int topId = model->recordId(view->indexAt(QPoint(1, 1)));
        // Makes sure the scroll really took effect. Near the end of a tree the view could not
        // bring a row to the top, and the later comparison would then say little.
        QCOMPARE(topId, model->recordId(middle));

        f.container.invalidate(inputRecordsProvider);
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QTRY_VERIFY(!f.input()->value().isLoading());
        QCOMPARE(model->recordId(view->indexAt(QPoint(1, 1))), topId);
        QVERIFY(!view->isExpanded(model->indexOfRecord(closedId)));
        // The folder next to the closed one must still be open.
        QVERIFY(view->isExpanded(model->index(3, 0, model->rootIndex())));
    }

    void theUpperButtonMovesTheTickedInputRecords()
    {
        PageFixture f;
        QVERIFY(f.open());
        RecordTreeModel *model = f.page->inputTree()->model();
        // Ticking the folder ticks 4 and 5 with it and leaves root 1 partly ticked. The request
        // below carries all four ids, the partly ticked root included.
        model->setData(find(model, 3), Qt::Checked, Qt::CheckStateRole);
        f.page->toOutputButton()->click();
        QTRY_COMPARE(f.fake().count("LinkRecords"), 1);
        const auto link = f.fake().requests<v1::LinkRecordsRequest>("LinkRecords")[0];
        // The graph names where the records go, not where they come from.
        QCOMPARE(link.graph(), v1::GRAPH_TYPE_OUTPUT);
        QCOMPARE(std::vector<int>(link.records().id().begin(), link.records().id().end()),
                 (std::vector<int>{1, 3, 4, 5}));
        // The selection is cleared as part of the move, so records that have left are not sent
        // again by a second click. It is awaited because it need not have happened when the
        // request is counted.
        QTRY_VERIFY(f.container.read(inputSelectionProvider)->value().isEmpty());
    }

    // Moved records arrived somewhere in the other tree, unmarked, so the user
    // had to look for them.
    void movedRecordsAreHighlightedWhereTheyArrive()
    {
        PageFixture f;
        QVERIFY(f.open());
        RecordTreeModel *input = f.page->inputTree()->model();
        input->setData(find(input, 6), Qt::Checked, Qt::CheckStateRole);
        // The server's output after the move: c.txt below the root.
        v1::ListRecordsResponse moved = outputListing();
        *moved.add_children() = node(6, v1::RECORD_TYPE_FILE, "c.txt");
        // Both new listings are set before the click, so whichever refetch the move causes already
        // finds the state after it.
        f.fake().setListing(v1::GRAPH_TYPE_OUTPUT, moved);
        v1::ListRecordsResponse left = inputListing();
        // c.txt is the last child of the input root, so removing the last one takes out record 6.
        left.mutable_children()->RemoveLast();
        f.fake().setListing(v1::GRAPH_TYPE_INPUT, left);
        f.page->toOutputButton()->click();

        RecordTreeModel *output = f.page->outputTree()->model();
        QTRY_VERIFY(find(output, 6).isValid());
        // Waited for separately from the row's presence, since the highlight may follow the
        // listing.
        QTRY_VERIFY(output->isHighlighted(find(output, 6)));
        QVERIFY(find(output, 6).data(Qt::BackgroundRole).isValid());
        // Record 11 was in the output before, so neither the highlight nor a background may appear
        // on it.
        QVERIFY(!output->isHighlighted(find(output, 11)));
        QVERIFY(!find(output, 11).data(Qt::BackgroundRole).isValid());
        QCOMPARE(f.page->outputTree()->view()->currentIndex(), find(output, 6));
        // The arrivals are used up once shown. If they remained, the next listing would highlight
        // the same records again.
        QVERIFY(f.container.read(outputArrivalsProvider)->value().isEmpty());
        // Nothing arrived in the input tree.
        QTRY_VERIFY(!find(input, 6).isValid());
        QVERIFY(!input->isHighlighted(find(input, 3)));

        // The highlight lasts until the next listing.
        f.container.invalidate(outputRecordsProvider);
        QTRY_VERIFY(!output->isHighlighted(find(output, 6)));
        QVERIFY(find(output, 6).isValid());
    }

    // "Add content" showed the style's new-folder icon, which "Add parent"
    // shows too.
    void theCommandBarsIconsAreToldApart()
    {
        PageFixture f;
        QVERIFY(f.open());
        // The text is kept with each picture so that a failure can name the two commands that look
        // alike.
        QList<std::pair<QString, QImage>> shown;
        for (QToolBar *bar : {f.page->inputBar()->toolBar(), f.page->outputBar()->toolBar()}) {
            for (QAction *action : bar->actions()) {
                // Actions without an icon are left out, as two empty pictures would compare equal.
                if (!action->icon().isNull())
                    shown.append({action->text(), action->icon().pixmap(24, 24).toImage()});
            }
        }
        // "Add parent" belongs to the context menu and stands in neither toolbar, so its picture
        // is taken straight from the glyph.
        shown.append({QStringLiteral("Add parent"), glyphIcon(Glyph::addParent).pixmap(24, 24).toImage()});
        QStringList names;
        for (const auto &[name, image] : shown)
            names.append(name);
        // Without these two name checks the comparison below would pass with nothing to compare if
        // the icons were missing altogether.
        QVERIFY2(names.contains(QStringLiteral("Add content")), qPrintable(names.join(u',')));
        QVERIFY(names.contains(QStringLiteral("Set output directory")));
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY2(!shown[i].second.isNull(), qPrintable(shown[i].first));
            // Starting at i + 1 compares each pair once and no picture with itself.
            for (int j = i + 1; j < shown.size(); ++j)
                QVERIFY2(shown[i].second != shown[j].second, qPrintable(shown[i].first + " = " + shown[j].first));
        }
    }

    void theLowerButtonSendsAnEmptySelectionWhenNothingIsTicked()
    {
        PageFixture f;
        QVERIFY(f.open());
        f.page->toInputButton()->click();
        // The request goes out even though nothing is ticked; the empty id list is what the server
        // gets to interpret.
        QTRY_COMPARE(f.fake().count("LinkRecords"), 1);
        const auto link = f.fake().requests<v1::LinkRecordsRequest>("LinkRecords")[0];
        QCOMPARE(link.graph(), v1::GRAPH_TYPE_INPUT);
        // A move between the trees states its origin, unlike the links sent when a removal is
        // undone.
        QCOMPARE(link.origin(), v1::GRAPH_TYPE_OUTPUT);
        QCOMPARE(link.records().id_size(), 0);
    }

    void pressingARowOpensItsDetailsWithoutTicking()
    {
        PageFixture f;
        QVERIFY(f.open());
        RecordsTreeView *view = f.page->inputTree()->view();
        const QRect row = view->visualRect(find(f.page->inputTree()->model(), 6));
        // Presses near the right end of the row, well away from the tick box. visualRect gives
        // viewport coordinates, so the click has to go to the viewport and not to the view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 4, row.center().y()));
        QTRY_VERIFY(f.page->findChild<RecordDetailsDialog *>());
        QTRY_COMPARE(f.fake().count("GetRecord"), 1);
        QCOMPARE(f.fake().requests<v1::GetRecordRequest>("GetRecord")[0].id(), 6);
        // Checks the model and the provider, since a tick could show in one without reaching the
        // other.
        QVERIFY(f.page->inputTree()->model()->tickedIds(true).isEmpty());
        QVERIFY(f.container.read(inputSelectionProvider)->value().isEmpty());
    }

    // A click on a tick box used to open the record's details as well.
    void tickingABoxOpensNoDetails_data()
    {
        QTest::addColumn<bool>("output");
        QTest::addColumn<int>("id");
        QTest::addColumn<QList<int>>("selection");
        // Input selections include the partly ticked root 1. The output rows below leave out root
        // 2 for the same situation, as that tree reports full ticks.
        QTest::newRow("input file") << false << 6 << QList<int>{1, 6};
        QTest::newRow("input folder") << false << 3 << QList<int>{1, 3, 4, 5};
        QTest::newRow("output file") << true << 11 << QList<int>{11};
        QTest::newRow("output folder") << true << 8 << QList<int>{8, 9, 10};
    }

    void tickingABoxOpensNoDetails()
    {
        QFETCH(bool, output);
        QFETCH(int, id);
        QFETCH(QList<int>, selection);
        PageFixture f;
        QVERIFY(f.open());
        // The two accessors return different tree types, and the casts give both branches of the
        // conditional one common pointer type.
        RecordsTree *tree = output ? static_cast<RecordsTree *>(f.page->outputTree())
                                   : static_cast<RecordsTree *>(f.page->inputTree());
        const QModelIndex index = find(tree->model(), id);
        const QRect box = checkIndicatorRect(tree->view(), index);
        // An empty rectangle would put the click at a meaningless spot, and the checks for no
        // dialog would then pass without a box having been pressed.
        QVERIFY(!box.isEmpty());
        QTest::mouseClick(tree->view()->viewport(), Qt::LeftButton, {}, box.center());
        QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(output ? f.container.read(outputSelectionProvider)->value()
                        : f.container.read(inputSelectionProvider)->value(),
                 selection);
        // A count of zero proves something only once a request already under way would have
        // arrived, hence the barrier before it.
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("GetRecord"), 0);
        QVERIFY(!f.page->findChild<RecordDetailsDialog *>());
    }

    void contextMenuEntriesFollowWhereTheRecordStands_data()
    {
        QTest::addColumn<int>("parentId");
        QTest::addColumn<int>("childCount");
        QTest::addColumn<QStringList>("entries");
        // Two rules are crossed here. A parent id of 2, the output root, drops "Move up", as the
        // record already stands at the top; a child count of 0 drops "Flatten".
        QTest::newRow("top level, leaf") << 2 << 0 << QStringList{"Add parent", "Move Down"};
        QTest::newRow("top level, with children") << 2 << 3 << QStringList{"Add parent", "Move Down", "Flatten"};
        QTest::newRow("deeper, leaf") << 8 << 0 << QStringList{"Add parent", "Move up", "Move Down"};
        QTest::newRow("deeper, with children") << 8 << 1
                                               << QStringList{"Add parent", "Move up", "Move Down", "Flatten"};
    }

    void contextMenuEntriesFollowWhereTheRecordStands()
    {
        QFETCH(int, parentId);
        QFETCH(int, childCount);
        QFETCH(QStringList, entries);
        QStringList found;
        // The id 20 occurs in neither listing, because the entries depend on the parent and the
        // child count in these rows.
        for (const ContextEntry &entry : contextEntries(20, parentId, childCount))
            found.append(entry.text);
        QCOMPARE(found, entries);
    }

    void contextMenuOpensOnOutputRecordsButNotOnTheRoot()
    {
        PageFixture f;
        QVERIFY(f.open());
        OutputRecordsTree *tree = f.page->outputTree();
        // Counts the menus that are children of the tree, so that "no menu was opened" can be
        // checked as well as "one was".
        const auto menus = [tree] { return tree->findChildren<QMenu *>().size(); };
        tree->openContextMenu(tree->view()->visualRect(find(tree->model(), 2)).center());
        QCOMPARE(menus(), 0);
        tree->openContextMenu(tree->view()->visualRect(find(tree->model(), 9)).center());
        QCOMPARE(menus(), 1);
        QMenu *menu = tree->findChild<QMenu *>();
        QCOMPARE(texts(menu->actions()), (QStringList{"Add parent", "Move up", "Move Down"}));
        // The menu was opened on 9 while the selection holds 11. This separates the two roles in
        // the request: its id is the record under the menu, and its records are the selection.
        f.container.read(outputSelectionProvider)->set({11});
        menu->actions().at(0)->trigger();
        menu->close();
        QTRY_COMPARE(f.fake().count("EditGraph"), 1);
        const auto edit = f.fake().requests<v1::EditGraphRequest>("EditGraph")[0];
        QCOMPARE(edit.typ(), v1::EDIT_TYPE_NEW_PARENT);
        QCOMPARE(edit.id(), 9);
        QCOMPARE(edit.records().id_size(), 1);
        // Without the custom policy the view asks for no context menu of this kind, so the output
        // tree alone offers these entries.
        QVERIFY(f.page->inputTree()->view()->contextMenuPolicy() != Qt::CustomContextMenu);
    }

    void f2RenamesTheCurrentOutputRecord()
    {
        PageFixture f;
        QVERIFY(f.open());
        OutputRecordsTree *tree = f.page->outputTree();
        const auto dialogs = [tree] { return tree->findChildren<QInputDialog *>(); };
        // The root is named by its location: F2 leaves it.
        tree->view()->setFocus();
        tree->view()->setCurrentIndex(find(tree->model(), 2));
        QTest::keyClick(tree->view(), Qt::Key_F2);
        QCOMPARE(dialogs().size(), 0);
        tree->view()->setCurrentIndex(find(tree->model(), 9));
        QTest::keyClick(tree->view(), Qt::Key_F2);
        QTRY_COMPARE(dialogs().size(), 1);
        QInputDialog *dialog = dialogs().first();
        // The dialog starts with the current name, so a user can change part of it.
        QCOMPARE(dialog->textValue(), QStringLiteral("x.txt"));
        dialog->setTextValue(QStringLiteral("letter.txt"));
        dialog->accept();
        QTRY_COMPARE(f.fake().count("UpdateField"), 1);
        const auto update = f.fake().requests<v1::UpdateFieldRequest>("UpdateField")[0];
        QCOMPARE(update.id(), 9);
        QVERIFY(update.overwrite());
        // The path has one entry and repeats the name of the field being written.
        QCOMPARE(update.path().entries_size(), 1);
        QCOMPARE(update.path().entries(0).name(), "output_name");
        QCOMPARE(update.field().namespace_(), "orvane");
        QCOMPARE(update.field().name(), "output_name");
        QCOMPARE(update.field().value(), "letter.txt");
        // The tree is fetched again to show the new name.
        QTRY_VERIFY(f.fake().count("ListRecords") >= 1);
        // The input tree renames nothing.
        f.page->inputTree()->view()->setFocus();
        f.page->inputTree()->view()->setCurrentIndex(find(f.page->inputTree()->model(), 4));
        QTest::keyClick(f.page->inputTree()->view(), Qt::Key_F2);
        QVERIFY(f.barrier());
        // Still the one request from the output rename above, so the key press in the input tree
        // added none.
        QCOMPARE(f.fake().count("UpdateField"), 1);
        QCOMPARE(f.page->inputTree()->findChildren<QInputDialog *>().size(), 0);
    }

    void commandBarsHoldTheirItemsInOrder()
    {
        PageFixture f;
        QVERIFY(f.open());
        InputCommandBar *input = f.page->inputBar();
        QCOMPARE(texts(input->toolBar()->actions()), (QStringList{"Add content", "Remove", "Actions"}));
        QCOMPARE(input->item("Remove")->toolTip(), QStringLiteral("Remove selected records from workspace"));
        QCOMPARE(texts(input->addContentMenu()->actions()),
                 (QStringList{"Add local directory", "Add local file(s)"}));
        QMenu *actions = input->actionsMenu();
        QCOMPARE(texts(actions->actions()),
                 (QStringList{"Identify file formats (PRONOM)", "Identify file formats (PRONOM), inside archives too", "|",
                              "Assign UUIDs", "|", "Calculate checksums"}));
        // Positions count separators. The list is two identify entries, "|", "Assign UUIDs", "|",
        // "Calculate checksums", so the submenus stand at 3 and 5. Inserting an entry shifts these
        // numbers.
        QCOMPARE(texts(actions->actions()[3]->menu()->actions()), (QStringList{"UUIDv4", "UUIDv6", "UUIDv7"}));
        QCOMPARE(texts(actions->actions()[5]->menu()->actions()),
                 (QStringList{"SHA512", "SHA256", "SHA1", "MD5", "CRC", "blake2b-512", "blake2b-256", "XXH64", "|",
                              "Checksums for a bag (MD5 + SHA-256)", "Several checksums..."}));
        OutputCommandBar *output = f.page->outputBar();
        QCOMPARE(texts(output->toolBar()->actions()), (QStringList{"Set output directory", "Package", "Commit"}));
        QCOMPARE(output->item("Set output directory")->toolTip(), QStringLiteral("Set output directory"));
        QCOMPARE(texts(output->packageMenu()->actions()), (QStringList{"Bag metadata...", "Bagit", "Validate a bag..."}));
    }

    void everyActionSendsItsKeyword_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("keyword");
        // The entry text serves both as the row name and as the text searched for in the menu. A
        // keyword can be a comma-separated list, as for the bag checksums, where one entry asks
        // for two algorithms in a single job.
        const std::pair<const char *, const char *> rows[] = {
            {"Identify file formats (PRONOM)", "sondrel"},
            {"Identify file formats (PRONOM), inside archives too", "sondrel-z"},
            {"Checksums for a bag (MD5 + SHA-256)", "md5,sha256"},
            {"UUIDv4", "uuid4"}, {"UUIDv6", "uuid6"},
            {"UUIDv7", "uuid7"}, {"SHA512", "sha512"}, {"SHA256", "sha256"}, {"SHA1", "sha1"},
            {"MD5", "md5"}, {"CRC", "crc"}, {"blake2b-512", "blake512"}, {"blake2b-256", "blake256"},
            {"XXH64", "xx64"}};
        for (const auto &[entry, keyword] : rows)
            QTest::newRow(entry) << QString::fromLatin1(entry) << QString::fromLatin1(keyword);
    }

    void everyActionSendsItsKeyword()
    {
        QFETCH(QString, entry);
        QFETCH(QString, keyword);
        PageFixture f;
        QVERIFY(f.open());
        actionIn(f.page->inputBar()->actionsMenu(), entry)->trigger();
        // The tree is fetched again after the job, so once this count is reached the PutJob
        // request can be read with at(0).
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QCOMPARE(QString::fromStdString(f.fake().requests<v1::PutJobRequest>("PutJob").at(0).action()), keyword);
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].graph(), v1::GRAPH_TYPE_INPUT);
    }

    void severalChecksumsSendTheTickedKeywordsInTheTablesOrder()
    {
        PageFixture f;
        QVERIFY(f.open());
        actionIn(f.page->inputBar()->actionsMenu(), "Several checksums...")->trigger();
        // Searched from the window and not from the page, so the test does not depend on which of
        // the two is the dialog's parent.
        ChecksumChoiceDialog *dialog = f.page->window()->findChild<ChecksumChoiceDialog *>();
        QVERIFY(dialog);
        QPushButton *run = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Calculate"))
                run = button;
        }
        QVERIFY(run);
        // With no box ticked there would be no keyword to send, so the button must be disabled.
        QVERIFY(!run->isEnabled());
        // MD5 is ticked before SHA512, yet the expected text is "sha512,md5". The order comes from
        // the table and not from the order of the clicks.
        dialog->box("MD5")->setChecked(true);
        dialog->box("SHA512")->setChecked(true);
        QVERIFY(run->isEnabled());
        QCOMPARE(dialog->keywords(), QStringLiteral("sha512,md5"));
        run->click();
        QTRY_COMPARE(f.fake().count("PutJob"), 1);
        QCOMPARE(f.fake().requests<v1::PutJobRequest>("PutJob").at(0).action(), "sha512,md5");
    }

    void bagitPackagesTheOutput()
    {
        PageFixture f;
        QVERIFY(f.open());
        actionIn(f.page->outputBar()->packageMenu(), "Bagit")->trigger();
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QCOMPARE(f.fake().requests<v1::PutJobRequest>("PutJob").at(0).action(), "bagit");
        // Packaging changes the output, so the output tree is the one fetched again.
        QCOMPARE(f.fake().requests<v1::ListRecordsRequest>("ListRecords")[0].graph(), v1::GRAPH_TYPE_OUTPUT);
    }

    void validateABagChecksTheChosenFolder()
    {
        PageFixture f;
        QVERIFY(f.open());
        f.answerPickers({QStringLiteral("/transfers/bag-1")});
        actionIn(f.page->outputBar()->packageMenu(), "Validate a bag...")->trigger();
        QTRY_COMPARE(f.fake().count("ValidateBag"), 1);
        QCOMPARE(f.pickerTitles, QStringList{"Validate a bag"});
        QCOMPARE(f.fake().requests<v1::ValidateBagRequest>("ValidateBag")[0].path(), "/transfers/bag-1");
        // Validation has its own request and must not be sent as a job as well.
        QCOMPARE(f.fake().count("PutJob"), 0);
    }

    void pickersCarryTheirTitlesAndCancelsSendNothing()
    {
        PageFixture f;
        QVERIFY(f.open());
        // No paths means that each picker answers with a cancel.
        f.answerPickers({});
        actionIn(f.page->inputBar()->addContentMenu(), "Add local directory")->trigger();
        actionIn(f.page->inputBar()->addContentMenu(), "Add local file(s)")->trigger();
        f.page->outputBar()->item("Set output directory")->trigger();
        // Can be compared at once: triggering a command asks its picker directly, and only the
        // answer is queued.
        QCOMPARE(f.pickerTitles, (QStringList{"Add directory", "Add file(s)", "Set output directory"}));
        // Remove causes traffic that can be waited for. By the time its refetch arrives the queued
        // cancels have been handled too, so anything they sent would show up in the list of
        // methods.
        f.page->inputBar()->item("Remove")->trigger();
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        // Comparing the whole list rather than counts shows both that nothing came from the
        // cancelled pickers and that the unlinking precedes the refetch.
        const std::vector<std::string> expected{"UnlinkRecords", "ListRecords"};
        QCOMPARE(f.fake().methods(), expected);
    }

    void chosenFilesAreAdded()
    {
        PageFixture f;
        QVERIFY(f.open());
        f.answerPickers({"/data/one", "/data/two"});
        actionIn(f.page->inputBar()->addContentMenu(), "Add local file(s)")->trigger();
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        // One request per chosen path, but a single refetch for the whole choice. Checking the
        // count again after the barrier would catch a second refetch that came late.
        QCOMPARE(f.fake().count("PutFilePath"), 2);
        QCOMPARE(f.fake().count("ListRecords"), 1);
    }

    // The location stayed after a commit without the user seeing it, so a
    // second commit went into the bag the first had made.
    void theOutputBarShowsWhereTheNextCommitGoes()
    {
        PageFixture f;
        QVERIFY(f.open());
        QLabel *label = f.page->outputBar()->locationLabel();
        // isHidden looks at the label's own state. isVisible would also depend on its parents
        // being shown.
        QVERIFY(label->isHidden());
        // Widened so that the whole path fits. At the fixture's width the label might be
        // shortened, and the comparison with the full text below would fail.
        f.page->resize(1800, 600);
        const QString path = QStringLiteral("/archive/transfers/2024/accession-0042/delivery");
        f.answerPickers({path});
        f.page->outputBar()->item("Set output directory")->trigger();
        QTRY_VERIFY(!label->isHidden());
        QCOMPARE(f.fake().requests<v1::UpdateFieldRequest>("UpdateField").at(0).field().value(), path.toStdString());
        // The tooltip holds the full path whatever the width, which is why it is the reference for
        // the shortened text later.
        QCOMPARE(label->toolTip(), QStringLiteral("Commits to ") + path);
        QTRY_COMPARE(label->text(), QStringLiteral("Commits to ") + path);
        f.page->outputBar()->item("Commit")->trigger();
        QTRY_VERIFY(f.page->findChild<NotificationBar *>());
        QVERIFY(!label->isHidden());
        QCOMPARE(label->toolTip(), QStringLiteral("Commits to ") + path);

        // A narrow bar keeps both ends of the path.
        f.page->resize(900, 600);
        // The text is fitted again after the resize, so the change is awaited. Text and tooltip
        // differ once the path no longer fits.
        QTRY_VERIFY(label->text() != label->toolTip());
        QVERIFY(label->text().startsWith(QStringLiteral("Commits to /a")));
        QVERIFY(label->text().endsWith(QStringLiteral("ery")));
        // The ellipsis character stands in the middle, between the beginning and the end checked
        // above.
        QVERIFY(label->text().contains(QChar(0x2026)));
    }

    void aRemovalIsWhatUnlinkTakesOut_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("parents");
        QTest::addColumn<QList<QList<int>>>("ids");
        // Each row gives the selected ids, then the parents in order, then the ids taken from each
        // parent. An empty selection gives no groups at all, not one empty group.
        QTest::newRow("nothing") << QList<int>{} << QList<int>{} << QList<QList<int>>{};
        QTest::newRow("a file") << QList<int>{1, 6} << QList<int>{1} << QList<QList<int>>{{6}};
        // Folder 3 goes from root 1, and its files 4 and 5 go from 3. Both links have to be noted
        // so that an undo can rebuild the folder with its contents.
        QTest::newRow("a whole folder") << QList<int>{1, 3, 4, 5} << QList<int>{1, 3}
                                        << QList<QList<int>>{{3}, {4, 5}};
        // 3 is in the selection because it is partly ticked, but 5 is not selected, so the folder
        // stays and just 4 is taken from it. The root stays for good, also in the row that selects
        // everything.
        QTest::newRow("part of a folder") << QList<int>{1, 3, 4} << QList<int>{3} << QList<QList<int>>{{4}};
        QTest::newRow("everything") << QList<int>{1, 3, 4, 5, 6} << QList<int>{1, 3}
                                    << QList<QList<int>>{{3, 6}, {4, 5}};
    }

    void aRemovalIsWhatUnlinkTakesOut()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, parents);
        QFETCH(QList<QList<int>>, ids);
        const Removal removal = removalOf(inputListing(), QSet<int>(selected.begin(), selected.end()));
        QList<int> foundParents;
        QList<QList<int>> foundIds;
        int count = 0;
        for (const Removal::Group &group : removal.groups) {
            foundParents.append(group.parent);
            foundIds.append(group.ids);
            count += group.ids.size();
        }
        QCOMPARE(foundParents, parents);
        QCOMPARE(foundIds, ids);
        // The count is the sum over the groups. For the row with everything that is 2 + 2 = 4, the
        // number a user reads in the notice.
        QCOMPARE(removal.count, count);
    }

    void removeLeavesANoticeWhoseUndoPutsTheRecordsBack()
    {
        PageFixture f;
        QVERIFY(f.open());
        RecordTreeModel *model = f.page->inputTree()->model();
        // Together these ticks cover the whole tree. The notice says 4 records, namely 3, 4, 5 and
        // 6, as the root is not removed.
        model->setData(find(model, 3), Qt::Checked, Qt::CheckStateRole);
        model->setData(find(model, 6), Qt::Checked, Qt::CheckStateRole);
        f.page->inputBar()->item("Remove")->trigger();
        QTRY_VERIFY(f.page->findChild<NotificationBar *>());
        NotificationBar *bar = f.page->findChild<NotificationBar *>();
        QCOMPARE(bar->findChild<QLabel *>("notificationText")->text(), QStringLiteral("Removed 4 records"));
        QCOMPARE(bar->notice().displayMs, 30000);
        auto *undo = bar->findChild<QPushButton *>("notificationAction");
        QCOMPARE(undo->text(), QStringLiteral("Undo"));
        // The removal's own refetch must have arrived before the calls are cleared, or it would be
        // counted as part of the undo.
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        f.fake().clear();

        undo->click();
        QTRY_COMPARE(f.fake().count("ListRecords"), 1);
        QVERIFY(f.barrier());
        // One link request for each group, then a single refetch. The order matters: 3 and 6
        // return below 1 first, then 4 and 5 below 3, so a folder is back before its files.
        const std::vector<std::string> expected{"LinkRecords", "LinkRecords", "ListRecords"};
        QCOMPARE(f.fake().methods(), expected);
        const auto links = f.fake().requests<v1::LinkRecordsRequest>("LinkRecords");
        // The id of the link request is the parent that the records are put under.
        QCOMPARE(links[0].id(), 1);
        QCOMPARE(links[0].graph(), v1::GRAPH_TYPE_INPUT);
        // The records come from no other tree, so the request leaves the origin unset.
        QVERIFY(!links[0].has_origin());
        QCOMPARE(std::vector<int>(links[0].records().id().begin(), links[0].records().id().end()),
                 (std::vector<int>{3, 6}));
        QCOMPARE(links[1].id(), 3);
        QCOMPARE(std::vector<int>(links[1].records().id().begin(), links[1].records().id().end()),
                 (std::vector<int>{4, 5}));
        QTRY_VERIFY(!f.page->findChild<NotificationBar *>());
        // What came back is highlighted, the first of it the current row.
        for (int id : {3, 4, 5, 6})
            QTRY_VERIFY(model->isHighlighted(find(model, id)));
        QVERIFY(!model->isHighlighted(find(model, 1)));
        QCOMPARE(f.page->inputTree()->view()->currentIndex(), find(model, 3));

        // Undone once: nothing is left to put back.
        f.fake().clear();
        // Calls the provider directly, since the notice and its button are gone. The stored
        // removal was used up by the first undo.
        f.container.read(inputRecordsProvider)->undoRemoval();
        QVERIFY(f.barrier());
        QCOMPARE(f.fake().count("LinkRecords"), 0);
    }

    // The picker refused a folder that did not exist, and opened anywhere.
    void theOutputPickerStartsAtTheLocationAndMakesANewFolder()
    {
        // A real directory is needed because the picker looks at the disk and creates folders
        // there.
        QTemporaryDir dir;
        const QString existing = dir.path() + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(existing));
        QWidget host;
        QStringList chosen;
        chooseOutputDirectory(&host, QStringLiteral("Set output directory"), existing)
            ->onResolved(&host, [&chosen](const QStringList &paths) { chosen = paths; });
        auto *dialog = host.findChild<QFileDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), existing);
        const QString fresh = existing + QStringLiteral("/fresh");
        dialog->selectFile(fresh);
        // QFileDialog makes accept() protected, while it is public in QDialog. The cast gets past
        // that, and as the function is virtual the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
        QTRY_COMPARE(chosen, QStringList{fresh});
        // The folder did not exist when it was typed in, so accepting has created it.
        QVERIFY(QFileInfo(fresh).isDir());

        // A location not made yet opens beside it with its name typed in.
        const QString later = existing + QStringLiteral("/later");
        chooseOutputDirectory(&host, QStringLiteral("Set output directory"), later)
            ->onResolved(&host, [&chosen](const QStringList &paths) { chosen = paths; });
        // The first dialog may not be deleted yet when the second opens. Waiting until one is left
        // ensures that findChild returns the new one.
        QTRY_VERIFY(host.findChildren<QFileDialog *>().size() == 1);
        dialog = host.findChild<QFileDialog *>();
        QCOMPARE(dialog->directory().absolutePath(), existing);
        QCOMPARE(dialog->selectedFiles(), QStringList{later});
        static_cast<QDialog *>(dialog)->accept();
        // chosen still holds the first answer until the second arrives, so the comparison waits
        // for it to change.
        QTRY_COMPARE(chosen, QStringList{later});
        QVERIFY(QFileInfo(later).isDir());
    }

    void commitNoticesSayHowItWent_data()
    {
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("displayMs");
        // Without a message a default text is used. Success notices stay for 3,000 ms, while
        // failures stay for 180,000 ms, three minutes, so that there is time to read them.
        QTest::newRow("success") << true << QString() << QString() << "content successfully committed" << int(Notice::Success) << 3000;
        QTest::newRow("success with message") << true << "copied 3 files" << QString() << "copied 3 files" << int(Notice::Success) << 3000;
        // A summary is added to the text after a colon and does not replace it.
        QTest::newRow("success with summary")
            << true << QString() << "3 files written and verified against their sources"
            << "content successfully committed: 3 files written and verified against their sources"
            << int(Notice::Success) << 3000;
        QTest::newRow("failure") << false << "nothing to commit" << QString() << "nothing to commit" << int(Notice::Error) << 180000;
        QTest::newRow("failure without message") << false << QString() << QString() << "content successfully committed"
                                                 << int(Notice::Error) << 180000;
    }

    void commitNoticesSayHowItWent()
    {
        QFETCH(bool, done);
        QFETCH(QString, message);
        QFETCH(QString, summary);
        QFETCH(QString, text);
        QFETCH(int, severity);
        QFETCH(int, displayMs);
        const Notice notice = commitNotice({done, message, summary});
        QCOMPARE(notice.title, QStringLiteral("Commit"));
        QCOMPARE(notice.text, text);
        // The column holds an int, so the enum is converted on both sides.
        QCOMPARE(int(notice.severity), severity);
        QCOMPARE(notice.displayMs, displayMs);
    }

    void commitShowsTheNotificationUntilClosed()
    {
        PageFixture f;
        QVERIFY(f.open());
        // The final status is set before the commit is triggered, so the job is reported as failed
        // with this message, and the text must reach the notice unchanged.
        f.fake().setFinalStatus(v1::STATUS_TYPE_FAILED, "output location has not been set");
        f.page->outputBar()->item("Commit")->trigger();
        QTRY_VERIFY(f.page->findChild<NotificationBar *>());
        NotificationBar *bar = f.page->findChild<NotificationBar *>();
        QCOMPARE(bar->notice().text, QStringLiteral("output location has not been set"));
        QCOMPARE(bar->notice().displayMs, 180000);
        QCOMPARE(bar->findChild<QLabel *>("notificationText")->text(),
                 QStringLiteral("output location has not been set"));
        QCOMPARE(f.fake().requests<v1::PutJobRequest>("PutJob").at(0).action(), "commit");
        bar->findChild<QToolButton *>("notificationClose")->click();
        // Awaited because the bar need not be destroyed within the click itself.
        QTRY_VERIFY(!f.page->findChild<NotificationBar *>());
    }

    void aQueryShowsClearQueryOnTheRoot()
    {
        PageFixture f;
        QVERIFY(f.open());
        f.container.read(queryRecordsProvider)->set(QStringLiteral("Extension=txt"));
        // The button is a trailer widget on the root row and appears once the query has taken
        // effect.
        QTRY_VERIFY(f.page->inputTree()->view()->rootTrailer());
        auto *clear = qobject_cast<QPushButton *>(f.page->inputTree()->view()->rootTrailer());
        QCOMPARE(clear->text(), QStringLiteral("Clear query"));
        const QRect root = f.page->inputTree()->view()->visualRect(f.page->inputTree()->model()->rootIndex());
        // The button must begin to the right of the row's start, so it does not cover the name of
        // the root.
        QVERIFY(clear->geometry().left() > root.left());
        clear->click();
        QCOMPARE(f.container.read(queryRecordsProvider)->value(), std::nullopt);
        // Two fetches in all: the first came from setting the query and the second from clearing
        // it. Index 1 below is therefore the request that must carry no query.
        QTRY_COMPARE(f.fake().count("ListRecords"), 2);
        QTRY_VERIFY(!f.page->inputTree()->view()->rootTrailer());
        QVERIFY(!f.fake().requests<v1::ListRecordsRequest>("ListRecords")[1].has_query());
    }
};

// Supplies main() with a QApplication, which widgets need. The include after it brings in the moc
// output, required because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestWorkspaceViews)
#include "tst_workspace_views.moc"
