// Asks which field to add to the listed records: a Dublin Core element, a
// field of the user's own templates, or any namespace and name typed.
#ifndef ORVANE_FRONTEND_DATAENTRY_ADD_FIELD_DIALOG_H
#define ORVANE_FRONTEND_DATAENTRY_ADD_FIELD_DIALOG_H

#include <QDialog>

class QComboBox;
class QPushButton;

class AddFieldDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AddFieldDialog(QWidget *parent = nullptr);

    QComboBox *namespaceBox() const { return m_namespace; }
    QComboBox *nameBox() const { return m_name; }
    QPushButton *addButton() const { return m_add; }
    QString nameSpace() const;
    QString name() const;

private:
    void offerNames();

    QComboBox *m_namespace;
    QComboBox *m_name;
    QPushButton *m_add;
};

#endif
