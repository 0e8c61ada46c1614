// The digest the server writes about the collection, at the head of the
// analysis page.
#ifndef ORVANE_FRONTEND_ANALYSIS_INTRO_ITEM_H
#define ORVANE_FRONTEND_ANALYSIS_INTRO_ITEM_H

#include <QLabel>

class IntroItem : public QLabel
{
    Q_OBJECT

public:
    explicit IntroItem(const QString &digest, QWidget *parent = nullptr);
};

#endif
