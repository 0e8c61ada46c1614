#include "workspace/running_work_strip.h"

#include "icons.h"
#include "state/provider_container.h"
#include "workspace/bag_findings_dialog.h"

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
    row->addWidget(m_current, 1);
    row->addWidget(m_notice, 1);
    row->addWidget(m_details);
    row->addWidget(m_cancel);
    row->addWidget(m_close);

    connect(m_cancel, &QPushButton::clicked, this, &RunningTaskRow::cancelRequested);
    connect(m_close, &QToolButton::clicked, this, &RunningTaskRow::dismissRequested);
    connect(m_details, &QPushButton::clicked, this, &RunningTaskRow::showDetails);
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
    m_details->setVisible(task.hasFindings ? lines : task.state == RunningTask::Failed);
    m_task = task;
    if (ended) {
        const QString notice = RunningTaskText::notice(task);
        m_notice->setText(notice);
        m_notice->setToolTip(task.state == RunningTask::Failed && !task.hasFindings ? task.message : notice);
        return;
    }
    if (task.total && *task.total > 0) {
        m_bar->setRange(0, barSteps);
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
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Work failed"), m_notice->text(),
                                QMessageBox::Close, this);
    box->setDetailedText(m_task.message);
    box->setInformativeText(m_task.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

RunningWorkStrip::RunningWorkStrip(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("runningWorkStrip"));
    setStyleSheet(QStringLiteral("#runningWorkStrip { border-top: 1px solid rgba(0, 0, 0, 15); }"));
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
    const qint64 now = RunningWork::nowMs();
    for (const RunningTask &task : tasks) {
        RunningTaskRow *row = m_rows.take(task.index);
        if (!row) {
            row = new RunningTaskRow(this);
            ProviderContainer *target = &m_container;
            const int index = task.index;
            connect(row, &RunningTaskRow::cancelRequested, target,
                    [target, index] { target->read(runningWorkProvider)->cancel(index); });
            connect(row, &RunningTaskRow::dismissRequested, target,
                    [target, index] { target->read(runningWorkProvider)->dismiss(index); });
            m_layout->addWidget(row);
        }
        row->display(task, now);
        kept.insert(task.index, row);
    }
    qDeleteAll(m_rows);
    m_rows = kept;
    setVisible(!m_rows.isEmpty());
}
