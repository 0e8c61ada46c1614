// Over the output tree: set the output directory, package as BagIt, commit.
#ifndef ORVANE_FRONTEND_WORKSPACE_OUTPUT_COMMAND_BAR_H
#define ORVANE_FRONTEND_WORKSPACE_OUTPUT_COMMAND_BAR_H

#include "client/job_result.h"
#include "workspace/command_bar.h"

#include <functional>

class PendingChoice;
class ProviderContainer;

class OutputCommandBar : public CommandBar
{
    Q_OBJECT

public:
    using Picker = std::function<PendingChoice *(const QString &title)>;

    OutputCommandBar(ProviderContainer &container, QWidget *parent = nullptr);

    QMenu *packageMenu() const { return m_packageMenu; }
    void setDirectoryPicker(Picker directory);

signals:
    // A commit ended with this result (not sent when a call failed).
    void committed(const JobResult &result);

private:
    QMenu *m_packageMenu;
    Picker m_chooseDirectory;
};

#endif
