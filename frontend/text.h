// Names the desktop shares with the server's layers (the algorithm table,
// report and query keys) are UTF-8 views; Qt wants QString.
#ifndef TEXT_H
#define TEXT_H

#include <QString>

#include <string_view>

inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

#endif // TEXT_H
