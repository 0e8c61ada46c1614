#include "workspace/record_icons.h"

#include "icons.h"

namespace v1 = orvane::v1;

QIcon getIcon(v1::RecordType type)
{
    static const QColor virtualColour = QColor::fromRgba(0xFF604CC3);
    switch (type) {
    case v1::RECORD_TYPE_DIRECTORY: {
        static const QIcon icon = glyphIcon(Glyph::directory, QColor::fromRgba(0xFFFF7F3E));
        return icon;
    }
    case v1::RECORD_TYPE_VIRTUAL_DIRECTORY: {
        static const QIcon icon = glyphIcon(Glyph::directory, virtualColour);
        return icon;
    }
    case v1::RECORD_TYPE_FILE: {
        static const QIcon icon = glyphIcon(Glyph::file);
        return icon;
    }
    case v1::RECORD_TYPE_VIRTUAL_FILE: {
        static const QIcon icon = glyphIcon(Glyph::file, virtualColour);
        return icon;
    }
    default:
        return {};
    }
}
