// "Several checksums...": one tick box per algorithm, so that a file is read
// once for every digest an archive asks for.
#ifndef ORVANE_FRONTEND_WORKSPACE_CHECKSUM_CHOICE_DIALOG_H
#define ORVANE_FRONTEND_WORKSPACE_CHECKSUM_CHOICE_DIALOG_H

#include <QDialog>
#include <QList>

class QCheckBox;
class QPushButton;

class ChecksumChoiceDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ChecksumChoiceDialog(QWidget *parent = nullptr);

    // The job keywords of the ticked algorithms joined by commas, in the
    // order of the algorithm table ("sha256,md5"); empty when none is ticked.
    QString keywords() const;

    // The tick box labelled `label` ("SHA256"), or null.
    QCheckBox *box(const QString &label) const;

private:
    QList<QCheckBox *> m_boxes;
    QPushButton *m_run;
};

#endif
