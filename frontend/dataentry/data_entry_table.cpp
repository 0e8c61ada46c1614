/*
 * Switches between a text label and the table view by the state of the row count, and reports the
 * visible rows to the model. Scrolling, resizing, showing, a model reset and a finished count all
 * just start one zero-interval timer; its timeout runs showVisibleRows(), which hands the range to
 * the model so that it watches the right pages. Column widths come from the model and are applied
 * again after each reset.
 */
#include "dataentry/data_entry_table.h"

#include "dataentry/data_entry_delegate.h"
#include "dataentry/data_entry_model.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTableView>

namespace {

constexpr int rowHeight = 32;

} // namespace

DataEntryTable::DataEntryTable(ProviderContainer &container, QWidget *parent)
    : QWidget(parent),
      m_model(new DataEntryModel(container, this)),
      m_view(new QTableView),
      m_state(new QLabel),
      m_stack(new QStackedLayout(this))
{
    m_state->setObjectName(QStringLiteral("dataEntryState"));
    m_state->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_state->setWordWrap(true);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_view->setObjectName(QStringLiteral("dataEntryRows"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new DataEntryDelegate(m_view));
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    // A cell opens for editing as soon as it becomes current or is clicked; the model's flags
    // decide which cells take part.
    m_view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Columns keep their widths and the table scrolls sideways; a long path
    // keeps its file name, the end a person looks for.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->setStyleSheet(QStringLiteral(
        "QTableView { background: white; gridline-color: rgba(0, 0, 0, 25);"
        " border: none; border-left: 1px solid rgba(0, 0, 0, 25); }"
        "QHeaderView::section { background: transparent; border: none;"
        " border-bottom: 1px solid rgba(0, 0, 0, 25); padding: 0 4px; }"));
    QHeaderView *columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setDefaultSectionSize(DataEntryModel::columnWidth(DataEntryModel::FirstFieldColumn));
    columns->setFixedHeight(25);
    columns->setHighlightSections(false);
    QHeaderView *rows = m_view->verticalHeader();
    rows->hide();
    // Uniform heights keep layout independent of the number of rows.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rowHeight);

    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_state);
    m_stack->addWidget(m_view);

    m_visibleRowsCheck.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, so rowAt() is asked after all
    // receivers of the triggering signal have run.
    m_visibleRowsCheck.setInterval(0);
    connect(&m_visibleRowsCheck, &QTimer::timeout, this, &DataEntryTable::showVisibleRows);
    // The overload without arguments is picked on purpose: the one taking an int would use the
    // scroll position as the interval in milliseconds.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, &m_visibleRowsCheck,
            qOverload<>(&QTimer::start));
    m_view->viewport()->installEventFilter(this);
    // Connected after setModel(), so the view handles the reset first and its header knows the new
    // columns when their widths are set.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        m_visibleRowsCheck.start();
    });
    connect(m_model, &DataEntryModel::countStateChanged, this, &DataEntryTable::applyCountState);
    // The model was built before these connections existed, so its first state is applied by hand.
    applyColumnWidths();
    applyCountState();
}

bool DataEntryTable::showsRows() const
{
    return m_stack->currentWidget() == m_view;
}

// showVisibleRows() does nothing while the table is hidden, so a check that fell into that time is
// made up for here.
void DataEntryTable::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_visibleRowsCheck.start();
}

bool DataEntryTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        m_visibleRowsCheck.start();
    // The base returns false, which lets the view handle its resize as usual.
    return QWidget::eventFilter(watched, event);
}

void DataEntryTable::applyCountState()
{
    const AsyncValue<int> &count = m_model->count();
    if (count.isLoading() || count.hasError()) {
        // Loading is tested first, so counting anew clears an earlier error text.
        m_state->setText(count.isLoading() ? QString() : count.error());
        m_stack->setCurrentWidget(m_state);
    } else {
        m_stack->setCurrentWidget(m_view);
        // Checks are dropped while the label is in front, so one is needed when the rows come
        // back.
        m_visibleRowsCheck.start();
    }
}

void DataEntryTable::applyColumnWidths()
{
    QHeaderView *columns = m_view->horizontalHeader();
    for (int column = 0; column < m_model->columnCount(); ++column)
        columns->resizeSection(column, DataEntryModel::columnWidth(column));
}

void DataEntryTable::showVisibleRows()
{
    // Rows are on screen only while the table shows them; while counting
    // anew the pages shown before are kept, since they refetch anyway.
    if (!showsRows() || !isVisible())
        return;
    // Gives -1 for an empty table, which makes the model let all its pages go.
    const int first = m_view->rowAt(0);
    // Gives -1 when the rows end above the bottom edge: 5 rows of 32 pixels fill 160 of a 400
    // pixel viewport, and the last row, 4, is taken instead.
    int last = m_view->rowAt(m_view->viewport()->height() - 1);
    if (last < 0)
        last = m_model->rowCount() - 1;
    m_model->showRows(first, last);
}
