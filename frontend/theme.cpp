/*
 * Sets one fixed look for all widgets and hands out the two text fonts, each built anew from the
 * application's default font. The colours are written out here, so nothing is read from the
 * desktop's settings. applyLightTheme needs an existing QApplication.
 */
#include "theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

void applyLightTheme(QApplication &app)
{
    // Fusion draws the same everywhere and follows the palette, so the theme
    // does not depend on the desktop's.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QColor accent(0xF7, 0x63, 0x0C);
    QPalette palette;
    // Without a colour group, setColor sets active, inactive and disabled widgets alike. Roles not
    // named here keep what a default-constructed QPalette holds.
    palette.setColor(QPalette::Window, QColor(0xF3, 0xF3, 0xF3));
    palette.setColor(QPalette::WindowText, QColor(0x1B, 0x1B, 0x1B));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF9, 0xF9, 0xF9));
    palette.setColor(QPalette::Text, QColor(0x1B, 0x1B, 0x1B));
    palette.setColor(QPalette::Button, QColor(0xFB, 0xFB, 0xFB));
    palette.setColor(QPalette::ButtonText, QColor(0x1B, 0x1B, 0x1B));
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, QColor(0x1B, 0x1B, 0x1B));
    app.setPalette(palette);
}

QFont subtitleFont()
{
    QFont font;
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont captionFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}
