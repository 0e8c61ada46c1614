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

// A server's message in readable form, line by line: its line breaks are
// the message's own (a profile's unmet rules, a bag's problems, one a line),
// while the names inside it may still hold bytes that are not UTF-8.
inline QString readableMessage(std::string_view wire)
{
    QString out;
    for (size_t start = 0;;) {
        const size_t end = wire.find('\n', start);
        out += readableText(wire.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return out;
        out += QLatin1Char('\n');
        start = end + 1;
    }
}

// The contract text for a readable one; bytes the user left alone come back
// exactly.
inline std::string wireText(const QString &readable)
{
    return orvane::fromReadable(readable.toStdString());
}

#endif // TEXT_H
