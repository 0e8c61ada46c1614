// Over the input tree: add files and folders, remove ticked records, run the
// record actions.
#ifndef ORVANE_FRONTEND_WORKSPACE_INPUT_COMMAND_BAR_H
#define ORVANE_FRONTEND_WORKSPACE_INPUT_COMMAND_BAR_H

#include "workspace/command_bar.h"

#include <functional>

class PendingChoice;
class ProviderContainer;

class InputCommandBar : public CommandBar
{
    Q_OBJECT

public:
    // Opens a picker given its title; the platform's by default, a scripted
    // one in tests.
    using Picker = std::function<PendingChoice *(const QString &title)>;

    InputCommandBar(ProviderContainer &container, QWidget *parent = nullptr);

    QMenu *addContentMenu() const { return m_addContentMenu; }
    QMenu *actionsMenu() const { return m_actionsMenu; }
    void setPickers(Picker files, Picker directory);

private:
    void buildActionsMenu();

    ProviderContainer &m_container;
    QMenu *m_addContentMenu;
    QMenu *m_actionsMenu;
    Picker m_chooseFiles;
    Picker m_chooseDirectory;
};

#endif
