// A workspace tree: shows its listing provider's tree (or an empty text while
// there is none), reports the ticks into its selection provider, and asks for
// a record's details when a row is pressed.
#ifndef ORVANE_FRONTEND_WORKSPACE_RECORDS_TREE_H
#define ORVANE_FRONTEND_WORKSPACE_RECORDS_TREE_H

#include "state/async_value.h"
#include "state/provider.h"

#include <QList>
#include <QSet>
#include <QWidget>

class Arrivals;
class ProviderContainer;
class QLabel;
class QModelIndex;
class QStackedLayout;
class RecordTreeModel;
class RecordsTreeView;
struct RecordListing;

class RecordsTree : public QWidget
{
    Q_OBJECT

public:
    RecordTreeModel *model() const { return m_model; }
    RecordsTreeView *view() const { return m_view; }
    // True while the tree (not the empty text) is shown.
    bool showsTree() const;

signals:
    void recordPressed(int id);

protected:
    RecordsTree(ProviderContainer &container, QWidget *parent);

    ProviderContainer &container() const { return m_container; }
    // Shows `listing`, or the empty text when null. A new listing of a tree
    // already shown keeps the user's place: folders closed stay closed (new
    // ones open), the top row, the current row, and the ticks of the
    // selection.
    void showListing(const RecordListing *listing);
    // Once the listing has come (not while it loads), highlights the records
    // of `arrivals` it holds, makes the first of them the current row and
    // scrolls to it, and empties `arrivals`.
    void highlightArrivals(const Provider<Arrivals> &arrivals, const AsyncValue<RecordListing> &listing);
    virtual void reportTicks() = 0;
    virtual QList<int> selectedIds() const = 0;
    virtual void decorateRoot(const RecordListing &) {}

private:
    void collectClosed(const QModelIndex &parent, QSet<int> &closed) const;

    ProviderContainer &m_container;
    RecordTreeModel *m_model;
    RecordsTreeView *m_view;
    QLabel *m_emptyText;
    QStackedLayout *m_stack;
};

// The input graph; ticks report full and partial ticks; under a query the root
// carries a "Clear query" button.
class InputRecordsTree : public RecordsTree
{
    Q_OBJECT

public:
    InputRecordsTree(ProviderContainer &container, QWidget *parent = nullptr);

protected:
    void reportTicks() override;
    QList<int> selectedIds() const override;
    void decorateRoot(const RecordListing &listing) override;

private:
    void refresh();
    // Makes current and scrolls to the records just added, once the listing holds them.
    void revealAdded();
};

// The output graph; ticks report full ticks only; a secondary click opens the
// record's context menu.
class OutputRecordsTree : public RecordsTree
{
    Q_OBJECT

public:
    OutputRecordsTree(ProviderContainer &container, QWidget *parent = nullptr);

    // Opens the context menu for the node at `position` (viewport coordinates);
    // does nothing for the output root, off the nodes, or while off screen.
    void openContextMenu(const QPoint &position);
    // Asks for a new name of the current record (F2); not for the output
    // root, whose name is its location.
    void renameCurrent();

protected:
    void reportTicks() override;
    QList<int> selectedIds() const override;

private:
    void refresh();
};

#endif
