// The data entry table: the header of titles above the rows of the records
// the filter selects. While the rows are counted it shows an empty text, and
// the error's text when counting failed. It tells its model which rows are on
// screen after every scroll, resize or new row count.
#ifndef ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_TABLE_H
#define ORVANE_FRONTEND_DATAENTRY_DATA_ENTRY_TABLE_H

#include <QTimer>
#include <QWidget>

class DataEntryModel;
class ProviderContainer;
class QLabel;
class QStackedLayout;
class QTableView;

class DataEntryTable : public QWidget
{
    Q_OBJECT

public:
    explicit DataEntryTable(ProviderContainer &container, QWidget *parent = nullptr);

    DataEntryModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    // The text shown in place of the rows while there are none to show.
    QLabel *stateLabel() const { return m_state; }
    bool showsRows() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyCountState();
    void applyColumnWidths();
    void showVisibleRows();

    DataEntryModel *m_model;
    QTableView *m_view;
    QLabel *m_state;
    QStackedLayout *m_stack;
    // Coalesces the many scroll and resize events of one turn of the loop.
    QTimer m_visibleRowsCheck;
};

#endif
