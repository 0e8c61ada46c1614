// The workspace page: command bars on top, the input tree on the left, the
// output tree on the right and the two transfer buttons between them, the
// running work below.
#ifndef ORVANE_FRONTEND_WORKSPACE_RECORDS_PAGE_H
#define ORVANE_FRONTEND_WORKSPACE_RECORDS_PAGE_H

#include <QPointer>
#include <QWidget>

class InputCommandBar;
class NotificationBar;
class InputRecordsTree;
class OutputCommandBar;
class OutputRecordsTree;
class ProviderContainer;
class QLabel;
class QToolButton;
class RunningWorkStrip;

class RecordsPage : public QWidget
{
    Q_OBJECT

public:
    explicit RecordsPage(ProviderContainer &container, QWidget *parent = nullptr);

    InputCommandBar *inputBar() const { return m_inputBar; }
    OutputCommandBar *outputBar() const { return m_outputBar; }
    InputRecordsTree *inputTree() const { return m_inputTree; }
    OutputRecordsTree *outputTree() const { return m_outputTree; }
    QToolButton *toOutputButton() const { return m_toOutput; }
    QToolButton *toInputButton() const { return m_toInput; }
    RunningWorkStrip *runningWork() const { return m_runningWork; }
    // The one line over the input tree while nothing has been added.
    QLabel *firstStepHint() const { return m_firstStep; }

private:
    QWidget *buildTransferColumn();
    // Offers Undo for the last removal.
    void showRemoval();
    void showFirstStep();

    ProviderContainer &m_container;
    InputCommandBar *m_inputBar;
    OutputCommandBar *m_outputBar;
    InputRecordsTree *m_inputTree;
    OutputRecordsTree *m_outputTree;
    RunningWorkStrip *m_runningWork;
    QToolButton *m_toOutput = nullptr;
    QToolButton *m_toInput = nullptr;
    QPointer<NotificationBar> m_removalNotice;
    QLabel *m_firstStep;
};

#endif
