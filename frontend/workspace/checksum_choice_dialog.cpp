#include "workspace/checksum_choice_dialog.h"

#include "checksum/algorithms.h"
#include "text.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ChecksumChoiceDialog::ChecksumChoiceDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Several checksums"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Each file is read once for all the checksums ticked."), this));
    for (const orvane::checksum::Algorithm &algorithm : orvane::checksum::kAlgorithms) {
        auto *box = new QCheckBox(toQString(algorithm.label), this);
        box->setProperty("keyword", toQString(algorithm.keyword));
        layout->addWidget(box);
        m_boxes.append(box);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_run = buttons->addButton(tr("Calculate"), QDialogButtonBox::AcceptRole);
    m_run->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QCheckBox *box : m_boxes)
        connect(box, &QCheckBox::toggled, this, [this] { m_run->setEnabled(!keywords().isEmpty()); });
}

QString ChecksumChoiceDialog::keywords() const
{
    QStringList chosen;
    for (QCheckBox *box : m_boxes) {
        if (box->isChecked())
            chosen.append(box->property("keyword").toString());
    }
    return chosen.join(QLatin1Char(','));
}

QCheckBox *ChecksumChoiceDialog::box(const QString &label) const
{
    for (QCheckBox *box : m_boxes) {
        if (box->text() == label)
            return box;
    }
    return nullptr;
}
