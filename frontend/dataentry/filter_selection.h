// The modal dialog in which the user edits the record filter of the data
// entry table. It works on its own copy and writes the filter's providers on
// "Confirm" only.
#ifndef ORVANE_FRONTEND_DATAENTRY_FILTER_SELECTION_H
#define ORVANE_FRONTEND_DATAENTRY_FILTER_SELECTION_H

#include "orvane/v1/orvane.pb.h"

#include <QDialog>

#include <optional>

class ProviderContainer;
class QComboBox;
class QLineEdit;
class QPushButton;

class FilterSelection : public QDialog
{
    Q_OBJECT

public:
    explicit FilterSelection(ProviderContainer &container, QWidget *parent = nullptr);

    QComboBox *graphBox() const { return m_graphBox; }
    QComboBox *typesBox() const { return m_typesBox; }
    QLineEdit *queryBox() const { return m_queryBox; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    // "Confirmed" or "Cancelled" once a button closed the dialog; none after
    // Escape. The opener may ignore it.
    const std::optional<QString> &resultText() const { return m_resultText; }

private:
    void confirm();

    ProviderContainer &m_container;
    orvane::v1::GraphType m_graph;
    int m_choice;
    std::optional<QString> m_query;
    QComboBox *m_graphBox;
    QComboBox *m_typesBox;
    QLineEdit *m_queryBox;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
    std::optional<QString> m_resultText;
};

#endif
