// The one table from the icon-font code points the application names to the
// icons Qt can show: the desktop theme's icon where there is one, else a
// standard icon of the style.
#ifndef ORVANE_FRONTEND_ICONS_H
#define ORVANE_FRONTEND_ICONS_H

#include <QColor>
#include <QIcon>

namespace Glyph {
constexpr char32_t workspace = 0xE80F;
constexpr char32_t analysis = 0xEB04;
constexpr char32_t dataEntry = 0xE4C6;
constexpr char32_t moveToOutput = 0xEDBF;
constexpr char32_t moveToInput = 0xEDBE;
constexpr char32_t addParent = 0xF0AB;
constexpr char32_t moveUp = 0xEE67;
constexpr char32_t moveDown = 0xEE66;
constexpr char32_t flatten = 0xF650;
constexpr char32_t directory = 0xF0A9;
constexpr char32_t file = 0xF029;
constexpr char32_t add = 0xE710;
constexpr char32_t outputFolder = 0xE8B7;
constexpr char32_t remove = 0xEF87;
constexpr char32_t actions = 0xF071;
constexpr char32_t openFolder = 0xE773;
constexpr char32_t identify = 0xF30F;
constexpr char32_t uuid = 0xE8EC;
constexpr char32_t checksum = 0xE8EF;
constexpr char32_t package = 0xE7B8;
constexpr char32_t commit = 0xF7FF;
constexpr char32_t bagit = 0xEDD3;
constexpr char32_t close = 0xE894;
constexpr char32_t success = 0xE73E;
constexpr char32_t error = 0xEA39;
constexpr char32_t filter = 0xF813;
constexpr char32_t chooseFields = 0xE4C4;
constexpr char32_t importData = 0xE8B5;
constexpr char32_t exportData = 0xEDE1;
constexpr char32_t report = 0xE9F9;
} // namespace Glyph

// The icon for a code point of the table; a null icon for any other.
QIcon glyphIcon(char32_t codePoint);
// The same icon drawn in one colour, as the icon font would draw it.
QIcon glyphIcon(char32_t codePoint, QColor colour);

#endif
