// "Export records...": the records, with their facts and descriptive fields,
// to a CSV or a JSON lines file, every record or only those the data entry's
// filter selects. The export runs as a task in the running work; the dialog
// closes once the server has taken it on.
#ifndef ORVANE_FRONTEND_DATAENTRY_EXPORT_RECORDS_DIALOG_H
#define ORVANE_FRONTEND_DATAENTRY_EXPORT_RECORDS_DIALOG_H

#include <QDialog>

#include <functional>

class PendingChoice;
class ProviderContainer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class ExportRecordsDialog : public QDialog
{
    Q_OBJECT

public:
    // Opens a save picker given its title; the platform's by default, a
    // scripted one in tests.
    using Picker = std::function<PendingChoice *(const QString &title)>;

    explicit ExportRecordsDialog(ProviderContainer &container, QWidget *parent = nullptr);

    void setPicker(Picker picker);

    QLineEdit *pathEdit() const { return m_path; }
    QPushButton *browseButton() const { return m_browse; }
    // "csv" or "jsonl" as each item's data.
    QComboBox *formatBox() const { return m_format; }
    QRadioButton *everythingButton() const { return m_everything; }
    QRadioButton *filteredButton() const { return m_filtered; }
    QPushButton *exportButton() const { return m_export; }
    QLabel *errorLabel() const { return m_error; }

private:
    void exportRecords();

    ProviderContainer &m_container;
    QLineEdit *m_path;
    QPushButton *m_browse;
    QComboBox *m_format;
    QRadioButton *m_everything;
    QRadioButton *m_filtered;
    QLabel *m_error;
    QPushButton *m_export;
    Picker m_choose;
};

#endif
