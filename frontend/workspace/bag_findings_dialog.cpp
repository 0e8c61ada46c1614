#include "workspace/bag_findings_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

QListWidget *listOf(const QStringList &lines, const QString &heading, QVBoxLayout *layout)
{
    auto *list = new QListWidget;
    list->setObjectName(heading);
    list->addItems(lines);
    // Lines name paths in full; they are read, copied, not edited.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setWordWrap(true);
    if (!lines.isEmpty()) {
        auto *title = new QLabel(QStringLiteral("<b>%1</b>").arg(heading.toHtmlEscaped()));
        layout->addWidget(title);
        layout->addWidget(list, 1);
    } else {
        list->hide();
    }
    return list;
}

} // namespace

BagFindingsDialog::BagFindingsDialog(const QString &verdict, const QStringList &problems,
                                     const QStringList &warnings, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Bag validation"));
    auto *layout = new QVBoxLayout(this);
    auto *head = new QLabel(verdict);
    head->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(head);
    m_problems = listOf(problems, problems.size() == 1 ? tr("1 problem") : tr("%1 problems").arg(problems.size()),
                        layout);
    m_warnings = listOf(warnings, warnings.size() == 1 ? tr("1 warning") : tr("%1 warnings").arg(warnings.size()),
                        layout);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 360);
}
