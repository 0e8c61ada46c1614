// The window's one page: a navigation bar along the top and, below it, the
// selected page, the only one alive. The pages are the rows of one table in
// home_page.cpp, so a new desktop page is one more row there.
#ifndef ORVANE_FRONTEND_HOME_HOME_PAGE_H
#define ORVANE_FRONTEND_HOME_HOME_PAGE_H

#include <QWidget>

class ProviderContainer;
class QButtonGroup;
class QVBoxLayout;

class HomePage : public QWidget
{
    Q_OBJECT

public:
    explicit HomePage(ProviderContainer &container, QWidget *parent = nullptr);

    // The page shown now.
    QWidget *body() const { return m_body; }
    QButtonGroup *navigation() const { return m_navigation; }

private:
    void rebuild();

    ProviderContainer &m_container;
    QButtonGroup *m_navigation;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
    int m_shown = -1;
};

#endif
