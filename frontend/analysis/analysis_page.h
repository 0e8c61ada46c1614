// The analysis page: the bar with "Export report...", the server's digest of
// the collection and one section per report that holds data, in the server's
// order, and the running work below, where a report being written shows. Its
// providers live only as long as the page, so each showing fetches anew.
#ifndef ORVANE_FRONTEND_ANALYSIS_ANALYSIS_PAGE_H
#define ORVANE_FRONTEND_ANALYSIS_ANALYSIS_PAGE_H

#include <QList>
#include <QWidget>

class AnalysisCommandBar;
class AnalysisItem;
class IntroItem;
class ProviderContainer;
class QVBoxLayout;
class RunningWorkStrip;

class AnalysisPage : public QWidget
{
    Q_OBJECT

public:
    explicit AnalysisPage(ProviderContainer &container, QWidget *parent = nullptr);

    AnalysisCommandBar *commandBar() const { return m_bar; }
    RunningWorkStrip *runningWork() const { return m_runningWork; }

    // What the page shows now: a text while waiting or with nothing to
    // show, otherwise the scrolling column.
    QWidget *content() const { return m_content; }
    // Empty until the column shows.
    IntroItem *intro() const { return m_intro; }
    const QList<AnalysisItem *> &sections() const { return m_sections; }

private:
    void rebuild();

    ProviderContainer &m_container;
    AnalysisCommandBar *m_bar;
    RunningWorkStrip *m_runningWork;
    // Holds the content alone, between the bar and the running work.
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    IntroItem *m_intro = nullptr;
    QList<AnalysisItem *> m_sections;
};

#endif
