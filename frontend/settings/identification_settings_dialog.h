// The settings page for identification: which PRONOM signature files the
// server identifies with, "Use signature files..." to pick newer ones, and
// "Back to built-in". It shows and asks; SignatureSettings checks, copies
// and restarts.
#ifndef ORVANE_FRONTEND_SETTINGS_IDENTIFICATION_SETTINGS_DIALOG_H
#define ORVANE_FRONTEND_SETTINGS_IDENTIFICATION_SETTINGS_DIALOG_H

#include <QDialog>
#include <QStringList>

#include <functional>

class PendingChoice;
class ProviderContainer;
class QLabel;
class QPushButton;

class IdentificationSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // Opens a picker of signature files over `parent`; the platform's by
    // default, a scripted one in tests.
    using Picker = std::function<PendingChoice *(QWidget *parent)>;

    explicit IdentificationSettingsDialog(QWidget *parent = nullptr);

    // Shows the set of `container`'s server from now on; while the dialog is
    // shown, the set is asked for each time it opens or the server changes.
    void showContainer(ProviderContainer &container);
    void setPicker(Picker picker);
    // While files are checked or the server starts again, nothing more is asked.
    void setBusy(bool busy);
    // Whether the choice is the built-in set, which leaves nothing to undo.
    void setBuiltInChosen(bool builtIn);
    // Under the set in use: what picked files hold, why they were refused,
    // or when they take effect. A problem is shown as one.
    void showNotice(const QString &text, bool problem = false);

    QLabel *binaryInUse() const { return m_binary; }
    QLabel *containerInUse() const { return m_containerPart; }
    QLabel *notice() const { return m_notice; }
    QPushButton *useFilesButton() const { return m_useFiles; }
    QPushButton *builtInButton() const { return m_builtIn; }

signals:
    void filesChosen(const QStringList &paths);
    void builtInRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Observes the set of m_container while `shown`, and shows it.
    void observe(bool shown);
    void refresh();
    void updateButtons();
    void fitText();

    ProviderContainer *m_container = nullptr;
    // The observer of the set while the dialog is shown; it goes with the
    // container it observes.
    QObject *m_observer = nullptr;
    Picker m_picker;
    QLabel *m_binary;
    QLabel *m_containerPart;
    QLabel *m_counts;
    QLabel *m_warnings;
    QLabel *m_notice;
    QPushButton *m_useFiles;
    QPushButton *m_builtIn;
    bool m_busy = false;
    bool m_builtInChosen = true;
};

#endif
