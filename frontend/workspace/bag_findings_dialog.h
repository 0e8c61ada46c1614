// What "Validate a bag..." found, in two lists: the problems that make the
// bag invalid, and apart from them the warnings of risks that leave it valid.
#ifndef ORVANE_FRONTEND_WORKSPACE_BAG_FINDINGS_DIALOG_H
#define ORVANE_FRONTEND_WORKSPACE_BAG_FINDINGS_DIALOG_H

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;

class BagFindingsDialog : public QDialog
{
    Q_OBJECT

public:
    // `verdict` heads it ("Bag /transfers/b: valid, with 2 warnings"); a
    // list without lines is not shown.
    BagFindingsDialog(const QString &verdict, const QStringList &problems, const QStringList &warnings,
                      QWidget *parent = nullptr);

    QListWidget *problems() const { return m_problems; }
    QListWidget *warnings() const { return m_warnings; }

private:
    QListWidget *m_problems;
    QListWidget *m_warnings;
};

#endif
