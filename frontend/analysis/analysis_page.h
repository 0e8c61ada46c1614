// The analysis page: charts of the collection. Its content comes with the
// report providers; until then it says so.
#ifndef ORVANE_FRONTEND_ANALYSIS_ANALYSIS_PAGE_H
#define ORVANE_FRONTEND_ANALYSIS_ANALYSIS_PAGE_H

#include <QWidget>

class ProviderContainer;

class AnalysisPage : public QWidget
{
    Q_OBJECT

public:
    explicit AnalysisPage(ProviderContainer &container, QWidget *parent = nullptr);
};

#endif
