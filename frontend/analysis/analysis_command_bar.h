// The bar above the analysis: "Export report..." writes the accession report
// of the whole workspace, as HTML or as a PDF, by the name chosen.
#ifndef ORVANE_FRONTEND_ANALYSIS_ANALYSIS_COMMAND_BAR_H
#define ORVANE_FRONTEND_ANALYSIS_ANALYSIS_COMMAND_BAR_H

#include "workspace/command_bar.h"

#include <functional>

class PendingChoice;
class ProviderContainer;

class AnalysisCommandBar : public CommandBar
{
    Q_OBJECT

public:
    // Opens a save picker given its title; the platform's by default, a
    // scripted one in tests.
    using Picker = std::function<PendingChoice *(const QString &title)>;

    explicit AnalysisCommandBar(ProviderContainer &container, QWidget *parent = nullptr);

    void setPicker(Picker picker);

private:
    void exportReport();

    ProviderContainer &m_container;
    Picker m_choose;
};

#endif
