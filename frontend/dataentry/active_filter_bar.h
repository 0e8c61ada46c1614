// The filter the data entry table lists by, said above the table with a
// button that clears it; hidden while every record is listed.
#ifndef ORVANE_FRONTEND_DATAENTRY_ACTIVE_FILTER_BAR_H
#define ORVANE_FRONTEND_DATAENTRY_ACTIVE_FILTER_BAR_H

#include <QWidget>

class ProviderContainer;
class QLabel;
class QPushButton;

class ActiveFilterBar : public QWidget
{
    Q_OBJECT

public:
    explicit ActiveFilterBar(ProviderContainer &container, QWidget *parent = nullptr);

    QLabel *textLabel() const { return m_text; }
    QPushButton *clearButton() const { return m_clear; }

private:
    void refresh();

    ProviderContainer &m_container;
    QLabel *m_text;
    QPushButton *m_clear;
};

#endif
