#include "icons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <array>

namespace {

struct GlyphEntry
{
    char32_t codePoint;
    const char *themeName;
    QStyle::StandardPixmap fallback;
};

constexpr std::array glyphTable{
    GlyphEntry{Glyph::workspace, "folder-open", QStyle::SP_DirOpenIcon},
    GlyphEntry{Glyph::analysis, "office-chart-bar", QStyle::SP_FileDialogDetailedView},
    GlyphEntry{Glyph::dataEntry, "accessories-text-editor", QStyle::SP_FileDialogContentsView},
    GlyphEntry{Glyph::moveToOutput, "go-next", QStyle::SP_ArrowRight},
    GlyphEntry{Glyph::moveToInput, "go-previous", QStyle::SP_ArrowLeft},
    GlyphEntry{Glyph::addParent, "folder-new", QStyle::SP_FileDialogNewFolder},
    GlyphEntry{Glyph::moveUp, "go-up", QStyle::SP_ArrowUp},
    GlyphEntry{Glyph::moveDown, "go-down", QStyle::SP_ArrowDown},
    GlyphEntry{Glyph::flatten, "format-justify-fill", QStyle::SP_FileDialogListView},
    GlyphEntry{Glyph::directory, "folder", QStyle::SP_DirIcon},
    GlyphEntry{Glyph::file, "text-x-generic", QStyle::SP_FileIcon},
    GlyphEntry{Glyph::add, "list-add", QStyle::SP_FileDialogNewFolder},
    GlyphEntry{Glyph::outputFolder, "folder-remote", QStyle::SP_DirLinkIcon},
    GlyphEntry{Glyph::remove, "edit-delete", QStyle::SP_TrashIcon},
    GlyphEntry{Glyph::actions, "system-run", QStyle::SP_MediaPlay},
    GlyphEntry{Glyph::openFolder, "document-open", QStyle::SP_DialogOpenButton},
    GlyphEntry{Glyph::identify, "system-search", QStyle::SP_FileDialogInfoView},
    GlyphEntry{Glyph::uuid, "tag", QStyle::SP_FileDialogDetailedView},
    GlyphEntry{Glyph::checksum, "accessories-calculator", QStyle::SP_DialogApplyButton},
    GlyphEntry{Glyph::package, "package-x-generic", QStyle::SP_DriveHDIcon},
    GlyphEntry{Glyph::commit, "document-save", QStyle::SP_DialogSaveButton},
    GlyphEntry{Glyph::bagit, "package-x-generic", QStyle::SP_DriveFDIcon},
    GlyphEntry{Glyph::close, "window-close", QStyle::SP_TitleBarCloseButton},
    GlyphEntry{Glyph::success, "dialog-ok", QStyle::SP_DialogApplyButton},
    GlyphEntry{Glyph::error, "dialog-error", QStyle::SP_MessageBoxCritical},
    GlyphEntry{Glyph::filter, "view-filter", QStyle::SP_FileDialogListView},
    GlyphEntry{Glyph::chooseFields, "view-choose", QStyle::SP_FileDialogDetailedView},
};

} // namespace

QIcon glyphIcon(char32_t codePoint)
{
    for (const GlyphEntry &entry : glyphTable) {
        if (entry.codePoint == codePoint) {
            return QIcon::fromTheme(QLatin1String(entry.themeName),
                                    QApplication::style()->standardIcon(entry.fallback));
        }
    }
    return {};
}

QIcon glyphIcon(char32_t codePoint, QColor colour)
{
    const QIcon source = glyphIcon(codePoint);
    if (source.isNull())
        return source;
    QIcon tinted;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap = source.pixmap(size, size);
        QPainter painter(&pixmap);
        // Keep the glyph's shape, replace its colours: what a font glyph does.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        painter.end();
        tinted.addPixmap(pixmap);
    }
    return tinted;
}
