/*
 * Keeps a tree view in step with a listing provider and writes the user's ticks back to a
 * selection provider. Each subclass watches its listing provider and answers a change with
 * refresh(), which hands the data, or null, to showListing() and then deals with newly arrived
 * records. While it rebuilds the tree, showListing() calls back into the subclass for the selected
 * ids and for any decoration of the root. Ticks go the other way, from the model's signal through
 * reportTicks() to the provider. The subclass constructors make the first refresh() themselves,
 * because the base constructor could not reach their overrides.
 */
#include "workspace/records_tree.h"

#include "state/provider_container.h"
#include "workspace/input_records.h"
#include "workspace/output_context_menu.h"
#include "workspace/output_records.h"
#include "workspace/record_tree_model.h"
#include "workspace/records_tree_view.h"
#include "workspace/workspace_providers.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedLayout>

#include <vector>

namespace {

// Record id of the output graph's root, which both renaming and the context menu turn away.
constexpr int outputRootId = 2;
constexpr int clearQueryGap = 20;

} // namespace

RecordsTree::RecordsTree(ProviderContainer &container, QWidget *parent)
    : QWidget(parent),
      m_container(container),
      m_model(new RecordTreeModel(this)),
      m_view(new RecordsTreeView),
      m_emptyText(new QLabel),
      m_stack(new QStackedLayout(this))
{
    m_view->setModel(m_model);
    m_emptyText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The first widget added becomes the stack's current one, so the empty text shows until a
    // listing comes. Adding also gives the label and the view their parent.
    m_stack->addWidget(m_emptyText);
    m_stack->addWidget(m_view);
    connect(m_model, &RecordTreeModel::ticksChanged, this, &RecordsTree::reportTicks);
    connect(m_view, &RecordsTreeView::rowClicked, this,
            [this](const QModelIndex &index) { emit recordPressed(m_model->recordId(index)); });
}

bool RecordsTree::showsTree() const
{
    return m_stack->currentWidget() == m_view;
}

void RecordsTree::showListing(const RecordListing *listing)
{
    // The trailer belongs to the old root, so it goes in either case; decorateRoot() below puts up
    // a new one if the new listing calls for it.
    m_view->setRootTrailer(nullptr, 0);
    if (!listing) {
        m_model->setListing(nullptr);
        m_stack->setCurrentWidget(m_emptyText);
        return;
    }
    // Where the user stands, by record id: rows do not survive the reset.
    QSet<int> closed;
    int topId = -1;
    int currentId = -1;
    const bool shown = m_model->rootIndex().isValid();
    if (shown) {
        collectClosed(m_model->rootIndex(), closed);
        topId = m_model->recordId(m_view->indexAt(QPoint(1, 1)));
        currentId = m_model->recordId(m_view->currentIndex());
    }
    const int across = m_view->horizontalScrollBar()->value();
    const QList<int> selected = selectedIds();
    m_model->setListing(listing->root, QSet<int>(selected.begin(), selected.end()));
    m_view->expandAll();
    // Everything was opened first, so just the exceptions need closing: with folder 9 closed
    // before, a new listing of 5, 9 and 12 shows 5 and 12 open. A folder closed inside another
    // closed one was not collected, so it will be open when its parent is opened again.
    for (int id : closed) {
        if (const QModelIndex index = m_model->indexOfRecord(id); index.isValid())
            m_view->collapse(index);
    }
    // Making a row current can scroll the view, so the top row is put back after it, and the
    // horizontal position last because scrollTo() may shift that too. A record gone from the new
    // listing is passed over.
    if (const QModelIndex current = m_model->indexOfRecord(currentId); current.isValid())
        m_view->setCurrentIndex(current);
    if (const QModelIndex top = m_model->indexOfRecord(topId); top.isValid())
        m_view->scrollTo(top, QAbstractItemView::PositionAtTop);
    m_view->horizontalScrollBar()->setValue(across);
    decorateRoot(*listing);
    m_stack->setCurrentWidget(m_view);
}

void RecordsTree::highlightArrivals(const Provider<Arrivals> &arrivals, const AsyncValue<RecordListing> &listing)
{
    Arrivals *arrived = m_container.read(arrivals);
    // Arrivals stay in place while the listing loads or has no data, so a later refresh can still
    // pick them up.
    if (arrived->value().isEmpty() || listing.isLoading() || !listing.hasData())
        return;
    // The ids are copied before the provider is emptied, since they are needed afterwards.
    // Emptying happens even if none of them is in the tree, so they are not tried again.
    const QList<int> ids = arrived->value();
    arrived->set({});
    m_model->setHighlighted(QSet<int>(ids.begin(), ids.end()));
    for (int id : ids) {
        const QModelIndex index = m_model->indexOfRecord(id);
        if (!index.isValid())
            continue;
        m_view->setCurrentIndex(index);
        m_view->scrollTo(index);
        return;
    }
}

void RecordsTree::collectClosed(const QModelIndex &parent, QSet<int> &closed) const
{
    // Only folders the user could see: the inside of a closed one is not
    // walked. A stack, not recursion: listings can be very deep.
    std::vector<QModelIndex> pending{parent};
    while (!pending.empty()) {
        const QModelIndex folder = pending.back();
        pending.pop_back();
        if (!m_view->isExpanded(folder)) {
            closed.insert(m_model->recordId(folder));
            continue;
        }
        for (int row = 0; row < m_model->rowCount(folder); ++row) {
            const QModelIndex child = m_model->index(row, 0, folder);
            // A leaf does not count as expanded either; without this test visible leaves would
            // land in `closed` and be collapsed if they later gained children.
            if (m_model->rowCount(child) > 0)
                pending.push_back(child);
        }
    }
}

InputRecordsTree::InputRecordsTree(ProviderContainer &container, QWidget *parent)
    : RecordsTree(container, parent)
{
    container.watch(inputRecordsProvider, this, [this] { refresh(); });
    // The request to reveal and the listing that holds the records can change in either order, so
    // both watchers lead to revealAdded(), which waits until both are there.
    container.watch(revealInputProvider, this, [this] { revealAdded(); });
    refresh();
}

void InputRecordsTree::refresh()
{
    const auto &value = container().find(inputRecordsProvider)->value();
    showListing(value.hasData() ? &value.data() : nullptr);
    // Arrivals come second, so when both find a record, the arrival ends up as the current row.
    revealAdded();
    highlightArrivals(inputArrivalsProvider, value);
}

void InputRecordsTree::revealAdded()
{
    RevealInput *reveal = container().read(revealInputProvider);
    const auto &value = container().find(inputRecordsProvider)->value();
    if (reveal->value().isEmpty() || value.isLoading() || !value.hasData())
        return;
    // An added path is a new record at the top of the input graph, named
    // after its last component; the newest one of that name is the one added.
    const QModelIndex root = model()->rootIndex();
    // Shared by all the paths: of several added at once, the matching record with the highest id
    // is revealed.
    QModelIndex last;
    for (const QString &path : reveal->value()) {
        // Skipping empty sections lets a trailing slash pass: "/data/photos/" gives "photos".
        const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        for (int row = 0; row < model()->rowCount(root); ++row) {
            const QModelIndex child = model()->index(row, 0, root);
            if (child.data().toString() == name
                && (!last.isValid() || model()->recordId(child) > model()->recordId(last)))
                last = child;
        }
    }
    // Emptied even without a match, so that later refreshes do not move the user's current row for
    // an old request.
    reveal->set({});
    if (!last.isValid())
        return;
    // Rows are not selectable (ticks are the tree's selection): the added
    // record becomes the current row, which the view highlights.
    view()->setCurrentIndex(last);
    view()->scrollTo(last);
}

void InputRecordsTree::reportTicks()
{
    container().read(inputSelectionProvider)->set(model()->tickedIds(true));
}

QList<int> InputRecordsTree::selectedIds() const
{
    return container().read(inputSelectionProvider)->value();
}

void InputRecordsTree::decorateRoot(const RecordListing &listing)
{
    if (!listing.query)
        return;
    auto *clear = new QPushButton(tr("Clear query"));
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    // The handler holds the container alone, so it touches nothing of the button, which a refresh
    // may retire while its click is still being handled.
    ProviderContainer *target = &container();
    connect(clear, &QPushButton::clicked, target,
            [target] { target->read(queryRecordsProvider)->set(std::nullopt); });
    view()->setRootTrailer(clear, clearQueryGap);
}

OutputRecordsTree::OutputRecordsTree(ProviderContainer &container, QWidget *parent)
    : RecordsTree(container, parent)
{
    container.watch(outputRecordsProvider, this, [this] { refresh(); });
    view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view(), &QWidget::customContextMenuRequested, this,
            &OutputRecordsTree::openContextMenu);
    auto *rename = new QAction(tr("Rename"), view());
    rename->setShortcut(QKeySequence(Qt::Key_F2));
    // F2 acts while the view or one of its children has the focus, not in the whole window.
    rename->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view()->addAction(rename);
    connect(rename, &QAction::triggered, this, &OutputRecordsTree::renameCurrent);
    refresh();
}

void OutputRecordsTree::renameCurrent()
{
    const QModelIndex current = view()->currentIndex();
    if (!current.isValid())
        return;
    // The id is kept rather than the index: open() returns at once, and a refresh while the dialog
    // is up would leave the index stale.
    const int id = model()->recordId(current);
    if (id == outputRootId)
        return;
    auto *dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Rename"));
    dialog->setLabelText(tr("Name in the output:"));
    dialog->setTextValue(current.data().toString());
    ProviderContainer *target = &container();
    connect(dialog, &QInputDialog::textValueSelected, target, [target, id](const QString &name) {
        if (!name.isEmpty())
            target->read(outputRecordsProvider)->rename(id, name);
    });
    dialog->open();
}

void OutputRecordsTree::refresh()
{
    const auto &value = container().find(outputRecordsProvider)->value();
    showListing(value.hasData() ? &value.data() : nullptr);
    highlightArrivals(outputArrivalsProvider, value);
}

void OutputRecordsTree::reportTicks()
{
    container().read(outputSelectionProvider)->set(model()->tickedIds(false));
}

QList<int> OutputRecordsTree::selectedIds() const
{
    return container().read(outputSelectionProvider)->value();
}

void OutputRecordsTree::openContextMenu(const QPoint &position)
{
    const QModelIndex index = view()->indexAt(position);
    if (!index.isValid())
        return;
    const int id = model()->recordId(index);
    if (id == outputRootId || !view()->isVisible())
        return;
    QMenu *menu = contextBuilder(container(), id, model()->parentRecordId(index),
                                 model()->rowCount(index), this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view()->viewport()->mapToGlobal(position));
}
