/*
 * Turns the list of running work into rows of widgets. A change of that list runs refresh, which
 * reuses a row by its task's index, makes the rows that are new and deletes those whose task is
 * gone; fitRows then hides what does not fit. A row draws its task and emits signals, which the
 * strip turns into calls on the running work or into a new records query; the changed list comes
 * back through the watch. Showing the strip or resizing its window fits the rows again.
 */
#include "workspace/running_work_strip.h"

#include "icons.h"
#include "state/provider_container.h"
#include "workspace/bag_findings_dialog.h"
#include "workspace/workspace_providers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

// QProgressBar holds an int: large byte counts are shown in proportion.
constexpr int barSteps = 1000;

} // namespace

MiddleElidedLabel::MiddleElidedLabel(QWidget *parent) : QLabel(parent)
{
    // With the width policy Ignored, the layout does not ask for the text's width, so a long path
    // cannot widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void MiddleElidedLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    setToolTip(text);
    elide();
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::elide()
{
    // Cuts from the whole text rather than from what is shown, so a label that grows wider gets
    // its characters back.
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, qMax(0, width())));
}

RunningTaskRow::RunningTaskRow(QWidget *parent)
    : QWidget(parent),
      m_what(new QLabel),
      m_bar(new QProgressBar),
      m_detail(new QLabel),
      m_current(new MiddleElidedLabel),
      m_cancel(new QPushButton(tr("Cancel"))),
      m_notice(new QLabel),
      m_details(new QPushButton(tr("Details"))),
      m_records(new QPushButton(tr("Show records"))),
      m_close(new QToolButton)
{
    QFont bold = m_what->font();
    bold.setBold(true);
    m_what->setFont(bold);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(160);
    m_bar->setMaximumHeight(12);
    QPalette dim = m_detail->palette();
    dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
    m_detail->setPalette(dim);
    m_current->setPalette(dim);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_close->setIcon(glyphIcon(Glyph::close));
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Dismiss"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(m_what);
    row->addWidget(m_bar);
    row->addWidget(m_detail);
    // The path and the notice both take the spare width, which works because display() shows only
    // one of them at a time.
    row->addWidget(m_current, 1);
    row->addWidget(m_notice, 1);
    row->addWidget(m_details);
    row->addWidget(m_records);
    row->addWidget(m_cancel);
    row->addWidget(m_close);

    connect(m_cancel, &QPushButton::clicked, this, &RunningTaskRow::cancelRequested);
    connect(m_close, &QToolButton::clicked, this, &RunningTaskRow::dismissRequested);
    connect(m_details, &QPushButton::clicked, this, &RunningTaskRow::showDetails);
    connect(m_records, &QPushButton::clicked, this,
            [this] { emit recordsRequested(RunningTaskText::errorQuery(m_task.work)); });
}

void RunningTaskRow::display(const RunningTask &task, qint64 nowMs)
{
    const bool ended = task.ended();
    m_what->setText(task.what);
    m_what->setVisible(!ended);
    m_bar->setVisible(!ended);
    m_detail->setVisible(!ended);
    m_current->setVisible(!ended);
    m_cancel->setVisible(!ended);
    m_notice->setVisible(ended);
    m_close->setVisible(ended);
    const bool lines = task.hasFindings && (!task.problems.isEmpty() || !task.warnings.isEmpty());
    const bool wentPast = task.state == RunningTask::Done && task.failedRecords > 0;
    const bool longSummary = task.state == RunningTask::Done && task.summary.contains(QLatin1Char('\n'));
    // Findings decide alone: a check without problems or warnings has nothing more to show.
    // Otherwise Details is there for a failure, for records gone past, and for a summary of
    // several lines, which the notice leaves out.
    m_details->setVisible(task.hasFindings ? lines : task.state == RunningTask::Failed || wentPast || longSummary);
    m_records->setVisible(wentPast && !task.work.isEmpty());
    // A copy, since the buttons' handlers run later, when the caller's list may have changed.
    m_task = task;
    if (ended) {
        const QString notice = RunningTaskText::notice(task);
        m_notice->setText(notice);
        m_notice->setToolTip(task.state == RunningTask::Failed && !task.hasFindings ? task.message
                             : task.summary.isEmpty() || task.hasFindings             ? notice
                                                                                      : task.summary);
        return;
    }
    // A total of zero counts as unknown, so the division below cannot divide by zero.
    if (task.total && *task.total > 0) {
        m_bar->setRange(0, barSteps);
        // A count that has run past its total is capped at a full bar; 1,500 of 2,000 gives 0.75,
        // shown as step 750.
        const double share = static_cast<double>(qMin(task.done, *task.total)) / static_cast<double>(*task.total);
        m_bar->setValue(static_cast<int>(share * barSteps));
    } else {
        // No total yet (an ingest still walking): a busy indicator.
        m_bar->setRange(0, 0);
    }
    QStringList details;
    for (const QString &part : {RunningTaskText::amount(task), RunningTaskText::rate(task, nowMs),
                                RunningTaskText::remaining(task, nowMs)}) {
        if (!part.isEmpty())
            details.append(part);
    }
    if (task.state == RunningTask::Cancelling)
        details.append(tr("cancelling…"));
    m_detail->setText(details.join(QStringLiteral(" · ")));
    m_current->setFullText(task.current);
    // Once cancelling, the button stays visible but disabled, so the request is not sent twice.
    m_cancel->setEnabled(task.state == RunningTask::Running);
}

void RunningTaskRow::showDetails()
{
    if (m_task.hasFindings) {
        auto *dialog = new BagFindingsDialog(m_notice->text(), m_task.problems, m_task.warnings, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        return;
    }
    const bool failed = m_task.state == RunningTask::Failed;
    // What is left here is a success whose summary has several lines: display() offers Details for
    // no other.
    if (!failed && m_task.failedRecords == 0) {
        auto *box = new QMessageBox(QMessageBox::Information, m_task.name, m_notice->text(), QMessageBox::Close, this);
        box->setInformativeText(m_task.summary);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // The notice's line already holds the message's first line: the box says
    // what failed once, then the whole message once.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Work failed"),
                                failed ? tr("%1 failed.").arg(m_task.name)
                                       : tr("%1 could not do every record.").arg(m_task.name),
                                QMessageBox::Close, this);
    box->setInformativeText(failed ? m_task.message : m_task.summary);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

RunningWorkStrip::RunningWorkStrip(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_layout(new QVBoxLayout(this)), m_more(new QLabel)
{
    m_more->setObjectName(QStringLiteral("moreNotices"));
    m_more->setContentsMargins(8, 2, 8, 2);
    m_more->setForegroundRole(QPalette::PlaceholderText);
    // Added first so that it stays the last item: refresh inserts rows just before it.
    m_layout->addWidget(m_more);
    setObjectName(QStringLiteral("runningWorkStrip"));
    setStyleSheet(QStringLiteral("#runningWorkStrip { border-top: 1px solid rgba(0, 0, 0, 15); }"));
    // A plain QWidget subclass does not paint a style sheet's border without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(0);
    container.watch(runningWorkProvider, this, [this] { refresh(); });
    refresh();
}

void RunningWorkStrip::refresh()
{
    const QList<RunningTask> &tasks = m_container.read(runningWorkProvider)->value();
    QMap<int, RunningTaskRow *> kept;
    QList<int> order;
    const qint64 now = RunningWork::nowMs();
    for (const RunningTask &task : tasks) {
        // Taking the row out of m_rows leaves there, after the loop, just the rows whose task is
        // gone.
        RunningTaskRow *row = m_rows.take(task.index);
        if (!row) {
            row = new RunningTaskRow(this);
            ProviderContainer *target = &m_container;
            const int index = task.index;
            connect(row, &RunningTaskRow::cancelRequested, target,
                    [target, index] { target->read(runningWorkProvider)->cancel(index); });
            connect(row, &RunningTaskRow::dismissRequested, target,
                    [target, index] { target->read(runningWorkProvider)->dismiss(index); });
            connect(row, &RunningTaskRow::recordsRequested, target,
                    [target](const QString &query) { target->read(queryRecordsProvider)->set(query); });
            // With two rows and the label the count is 3, so the new row goes in at 2, above the
            // label.
            m_layout->insertWidget(m_layout->count() - 1, row);
        }
        row->display(task, now);
        kept.insert(task.index, row);
        order.append(task.index);
    }
    qDeleteAll(m_rows);
    m_rows = kept;
    m_order = order;
    fitRows();
    setVisible(!m_rows.isEmpty());
}

void RunningWorkStrip::fitRows()
{
    QList<int> priority;
    QList<int> notices;
    // Prepending turns the notices round, last listed first: with 1 and 3 running and 2 and 4
    // ended, the priority is 1, 3, 4, 2.
    for (int index : m_order) {
        const RunningTask *task = m_container.read(runningWorkProvider)->find(index);
        if (task && !task->ended())
            priority.append(index);
        else
            notices.prepend(index);
    }
    priority += notices;
    // Applies a number of visible rows and answers the height the strip would then need, so the
    // loop below measures real layouts; the last call made is the one that stays.
    const auto show = [this, &priority](int room) {
        for (int i = 0; i < priority.size(); ++i)
            m_rows.value(priority[i])->setVisible(i < room);
        const int hidden = int(priority.size()) - qMin(room, int(priority.size()));
        m_more->setText(tr("and %1 more").arg(hidden));
        m_more->setVisible(hidden > 0);
        // Drops the cached size hint, which would still count the rows as they were before.
        m_layout->invalidate();
        return m_layout->sizeHint().height();
    };
    int room = int(priority.size());
    const QWidget *host = window();
    // A top-level strip (in a test) has no window to keep a share of.
    const int limit = host != this ? host->height() / 3 : QWIDGETSIZE_MAX;
    // From what the rows' height promises, down until the strip fits.
    if (limit != QWIDGETSIZE_MAX && !priority.isEmpty())
        room = qMin(room, qMax(1, limit / qMax(1, m_rows.value(priority.first())->sizeHint().height())));
    // The margins and the label are not in the estimate, so rows come off one by one until the
    // height fits. A window 900 high allows 300; rows of 30 start at 10. One row stays even when
    // it is too tall.
    while (show(room) > limit && room > 1)
        --room;
}

void RunningWorkStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The strip may have moved to another window since it was last shown: the filter moves along
    // with it.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    fitRows();
}

bool RunningWorkStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        fitRows();
    return QWidget::eventFilter(watched, event);
}
