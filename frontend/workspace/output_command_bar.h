// Over the output tree: set the output directory, package as BagIt, commit,
// and where the commit will write.
#ifndef ORVANE_FRONTEND_WORKSPACE_OUTPUT_COMMAND_BAR_H
#define ORVANE_FRONTEND_WORKSPACE_OUTPUT_COMMAND_BAR_H

#include "client/job_result.h"
#include "workspace/command_bar.h"

#include <functional>

class PendingChoice;
class ProviderContainer;
class QLabel;

class OutputCommandBar : public CommandBar
{
    Q_OBJECT

public:
    using Picker = std::function<PendingChoice *(const QString &title)>;

    OutputCommandBar(ProviderContainer &container, QWidget *parent = nullptr);

    QMenu *packageMenu() const { return m_packageMenu; }
    void setDirectoryPicker(Picker directory);
    // "Commits to PATH" for the location the next commit writes to; hidden
    // while none is set. The path is elided in the middle, whole in the tooltip.
    QLabel *locationLabel() const { return m_location; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A commit ended with this result (not sent when a call failed).
    void committed(const JobResult &result);

private:
    void showLocation();

    ProviderContainer &m_container;
    QMenu *m_packageMenu;
    QLabel *m_location;
    Picker m_chooseDirectory;
};

#endif
