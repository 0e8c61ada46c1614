// Names the desktop shares with the server's layers (the algorithm table,
// report and query keys) are UTF-8 views; Qt wants QString. Texts from the
// contract that name things on disk may stand for bytes that are not UTF-8:
// they are shown and edited in their readable form (base/readable_text.h).
#ifndef TEXT_H
#define TEXT_H

#include "base/readable_text.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A contract text as a person reads it: `caf\xE9-notes.txt`, not a box.
inline QString readableText(std::string_view wire)
{
    return toQString(orvane::toReadable(wire));
}

// A message of the server as a person reads it: line by line, so that its
// line breaks stay breaks while a stray byte of a path in it reads as in a
// name.
inline QString readableMessage(std::string_view wire)
{
    QStringList lines;
    for (size_t start = 0;;) {
        const size_t end = wire.find('\n', start);
        lines.append(readableText(wire.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines.join(QLatin1Char('\n'));
}

// The contract text for a readable one; bytes the user left alone come back
// exactly.
inline std::string wireText(const QString &readable)
{
    return orvane::fromReadable(readable.toStdString());
}

#endif // TEXT_H
