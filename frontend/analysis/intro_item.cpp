#include "analysis/intro_item.h"

#include "theme.h"

IntroItem::IntroItem(const QString &digest, QWidget *parent) : QLabel(digest, parent)
{
    // The digest's line breaks are its own; nothing in it is markup.
    setTextFormat(Qt::PlainText);
    setFont(subtitleFont());
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setContentsMargins(40, 10, 40, 10);
}
