// The running-work strip under the workspace trees: a row per task the
// workspace started, with its progress and a Cancel button while it runs, and
// a short notice once it ended. Hidden while there is nothing to show.
#ifndef ORVANE_FRONTEND_WORKSPACE_RUNNING_WORK_STRIP_H
#define ORVANE_FRONTEND_WORKSPACE_RUNNING_WORK_STRIP_H

#include "workspace/running_work.h"

#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QWidget>

class ProviderContainer;
class QProgressBar;
class QToolButton;
class QPushButton;
class QVBoxLayout;

// A label that elides its text in the middle, where paths differ least.
class MiddleElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_fullText;
};

class RunningTaskRow : public QWidget
{
    Q_OBJECT

public:
    explicit RunningTaskRow(QWidget *parent = nullptr);

    void display(const RunningTask &task, qint64 nowMs);

    QLabel *whatLabel() const { return m_what; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *detailLabel() const { return m_detail; }
    MiddleElidedLabel *currentLabel() const { return m_current; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *noticeLabel() const { return m_notice; }
    QPushButton *detailsButton() const { return m_details; }
    // Lists the records a job went past; shown while there are any.
    QPushButton *recordsButton() const { return m_records; }
    QToolButton *closeButton() const { return m_close; }

signals:
    void cancelRequested();
    void dismissRequested();
    void recordsRequested(const QString &query);

private:
    void showDetails();

    QLabel *m_what;
    QProgressBar *m_bar;
    QLabel *m_detail;
    MiddleElidedLabel *m_current;
    QPushButton *m_cancel;
    QLabel *m_notice;
    QPushButton *m_details;
    QPushButton *m_records;
    QToolButton *m_close;
    RunningTask m_task;
};

class RunningWorkStrip : public QWidget
{
    Q_OBJECT

public:
    explicit RunningWorkStrip(ProviderContainer &container, QWidget *parent = nullptr);

    // The row of task `index`, or null.
    RunningTaskRow *row(int index) const { return m_rows.value(index); }
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    // "and N more": the rows the strip has no room for, which it hides.
    QLabel *moreLabel() const { return m_more; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    // Shows as many rows as a third of the window's height holds (tasks at
    // work first, then the newest notices) and counts the rest.
    void fitRows();

    ProviderContainer &m_container;
    QVBoxLayout *m_layout;
    QLabel *m_more;
    QMap<int, RunningTaskRow *> m_rows;
    QList<int> m_order;  // the task indexes as the running work lists them
    QPointer<QWidget> m_watchedWindow;
};

#endif
