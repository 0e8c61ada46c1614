// The tree view both workspace trees use: tick boxes, no row selection (the
// ticks are the selection), uniform rows so that a listing of 100,000 records
// lays out at once, an optional widget that trails the root's name, and row
// clicks told apart from ticks.
#ifndef ORVANE_FRONTEND_WORKSPACE_RECORDS_TREE_VIEW_H
#define ORVANE_FRONTEND_WORKSPACE_RECORDS_TREE_VIEW_H

#include <QPointer>
#include <QTreeView>

class RecordsTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit RecordsTreeView(QWidget *parent = nullptr);

    // Shows `widget` on the root's row, `gap` pixels after its name; null
    // removes it. The view takes ownership.
    void setRootTrailer(QWidget *widget, int gap);
    QWidget *rootTrailer() const { return m_trailer; }

signals:
    // A click on a row away from its tick box.
    void rowClicked(const QModelIndex &index);

protected:
    void updateGeometries() override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeTrailer();

    QPointer<QWidget> m_trailer;
    int m_gap = 0;
    bool m_releaseOnTick = false;
};

#endif
