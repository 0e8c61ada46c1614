#include "workspace/records_page.h"

#include "details/record_details_dialog.h"
#include "icons.h"
#include "state/provider_container.h"
#include "workspace/commit_notification.h"
#include "workspace/input_command_bar.h"
#include "workspace/input_records.h"
#include "workspace/output_command_bar.h"
#include "workspace/output_records.h"
#include "workspace/records_tree.h"
#include "workspace/removal.h"
#include "workspace/running_work_strip.h"
#include "workspace/workspace_providers.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int transferGap = 36;

QWidget *pane(QWidget *tree, QWidget *above = nullptr)
{
    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 8, 0, 0);
    if (above)
        column->addWidget(above);
    column->addWidget(tree);
    return pane;
}

QToolButton *transferButton(char32_t glyph, const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

RecordsPage::RecordsPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent),
      m_container(container),
      m_inputBar(new InputCommandBar(container)),
      m_outputBar(new OutputCommandBar(container)),
      m_inputTree(new InputRecordsTree(container)),
      m_outputTree(new OutputRecordsTree(container)),
      m_runningWork(new RunningWorkStrip(container)),
      m_firstStep(new QLabel(tr("To begin, choose \u201CAdd content\u201D and add a folder or files.")))
{
    m_firstStep->setObjectName(QStringLiteral("firstStepHint"));
    m_firstStep->setContentsMargins(8, 0, 8, 4);
    m_firstStep->hide();
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(m_inputBar, 0, 0);
    grid->addItem(new QSpacerItem(transferGap, 24, QSizePolicy::Fixed, QSizePolicy::Fixed), 0, 1);
    grid->addWidget(m_outputBar, 0, 2);
    grid->addWidget(pane(m_inputTree, m_firstStep), 1, 0);
    grid->addWidget(buildTransferColumn(), 1, 1);
    grid->addWidget(pane(m_outputTree), 1, 2);
    grid->addWidget(m_runningWork, 2, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(1, 1);

    for (RecordsTree *tree : {static_cast<RecordsTree *>(m_inputTree), static_cast<RecordsTree *>(m_outputTree)}) {
        connect(tree, &RecordsTree::recordPressed, this,
                [this](int id) { openRecordDetails(m_container, id, this); });
    }
    connect(m_outputBar, &OutputCommandBar::committed, this,
            [this](const JobResult &result) { new NotificationBar(commitNotice(result), this); });
    container.watch(lastRemovalProvider, this, [this] { showRemoval(); });
    container.watch(inputRecordsProvider, this, [this] { showFirstStep(); });
    showFirstStep();
}

void RecordsPage::showFirstStep()
{
    const auto &value = m_container.read(inputRecordsProvider)->value();
    const bool empty = value.hasData() && value.data().root && !value.data().query
                       && value.data().root->children_size() == 0;
    m_firstStep->setVisible(empty);
}

void RecordsPage::showRemoval()
{
    const Removal &removal = m_container.read(lastRemovalProvider)->value();
    // Only the last removal can be undone: its notice replaces the one before.
    if (m_removalNotice)
        m_removalNotice->deleteLater();
    if (removal.count == 0)
        return;
    ProviderContainer *target = &m_container;
    m_removalNotice = new NotificationBar(
        removalNotice(removal.count, [target] { target->read(inputRecordsProvider)->undoRemoval(); }), this);
}

QWidget *RecordsPage::buildTransferColumn()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("transferColumn"));
    column->setStyleSheet(QStringLiteral(
        "#transferColumn { border-left: 1px solid rgba(0, 0, 0, 15); border-right: 1px solid rgba(0, 0, 0, 15); }"));
    column->setAttribute(Qt::WA_StyledBackground);
    m_toOutput = transferButton(Glyph::moveToOutput, tr("Move ticked records to the output"));
    m_toInput = transferButton(Glyph::moveToInput, tr("Move ticked records back to the input"));
    ProviderContainer *target = &m_container;
    connect(m_toOutput, &QToolButton::clicked, target,
            [target] { target->read(inputRecordsProvider)->linkRecords(); });
    connect(m_toInput, &QToolButton::clicked, target,
            [target] { target->read(outputRecordsProvider)->linkRecords(); });
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addStretch();
    layout->addWidget(m_toOutput);
    layout->addWidget(m_toInput);
    layout->addStretch();
    column->setMinimumWidth(transferGap);
    return column;
}
