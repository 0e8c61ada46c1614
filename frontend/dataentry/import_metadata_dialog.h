// "Import metadata...": a CSV of descriptive fields read onto the records.
// The dry run comes first: the server reads the whole file, changes nothing,
// and the dialog shows what it would do (the counts, the encoding and
// separator read, the first findings). Only then is Apply offered, for the
// same file and choices; it runs the import as a task in the running work
// and closes the dialog. Closing it during a dry run stops that.
#ifndef ORVANE_FRONTEND_DATAENTRY_IMPORT_METADATA_DIALOG_H
#define ORVANE_FRONTEND_DATAENTRY_IMPORT_METADATA_DIALOG_H

#include "client/reply.h"
#include "orvane/v1/orvane.pb.h"

#include <QDialog>
#include <QTemporaryDir>

#include <functional>

class PendingChoice;
class ProviderContainer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class ImportMetadataDialog : public QDialog
{
    Q_OBJECT

public:
    // Opens a picker given its title; the platform's by default, a scripted
    // one in tests.
    using Picker = std::function<PendingChoice *(const QString &title)>;

    explicit ImportMetadataDialog(ProviderContainer &container, QWidget *parent = nullptr);
    ~ImportMetadataDialog() override;

    // `csv` chooses the file to import, `findings` where to save the findings.
    void setPickers(Picker csv, Picker findings);

    QLineEdit *pathEdit() const { return m_path; }
    QComboBox *encodingBox() const { return m_encoding; }
    QLineEdit *namespaceEdit() const { return m_namespace; }
    QPushButton *browseButton() const { return m_browse; }
    QPushButton *dryRunButton() const { return m_dryRun; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *saveFindingsButton() const { return m_saveFindings; }
    QProgressBar *progressBar() const { return m_progress; }
    // What the dialog says of the last dry run, or of a failed start.
    QLabel *statusLabel() const { return m_status; }
    // The dry run's summary, or the server's reason for refusing the file.
    QPlainTextEdit *resultView() const { return m_result; }

    // The request the choices make; a dry run writes every finding to a file
    // of the dialog's own.
    orvane::v1::ImportMetadataRequest request(bool dryRun) const;

private:
    void runDryRun();
    void showDryRun(const Reply<orvane::v1::GetStatusResponse> &status);
    void apply();
    void saveFindings();
    // A change of file or choice: what was checked no longer holds.
    void forgetDryRun();
    void setRunning(bool running);

    ProviderContainer &m_container;
    QLineEdit *m_path;
    QPushButton *m_browse;
    QComboBox *m_encoding;
    QLineEdit *m_namespace;
    QPushButton *m_dryRun;
    QProgressBar *m_progress;
    QLabel *m_status;
    QPlainTextEdit *m_result;
    QPushButton *m_saveFindings;
    QPushButton *m_apply;
    Picker m_chooseCsv;
    Picker m_chooseFindings;
    QTemporaryDir m_findingsFolder;
    int m_task = -1;          // the dry run at work; -1 when none
    bool m_checked = false;   // a dry run of the current choices ended done
};

#endif
