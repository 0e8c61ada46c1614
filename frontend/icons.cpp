#include "icons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <array>

namespace {

// A plus on a green disc. The style has no icon that says "add": its new
// folder icon is already "Add parent", and a desktop without an icon theme
// would show the two alike.
QIcon drawnAddIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2E, 0x8B, 0x57));
        const qreal inset = size / 16.0;
        painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        const qreal arm = size * 0.28;
        const qreal thickness = std::max(2.0, size / 8.0);
        const QPointF centre(size / 2.0, size / 2.0);
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(centre.x() - arm, centre.y() - thickness / 2, 2 * arm, thickness));
        painter.drawRect(QRectF(centre.x() - thickness / 2, centre.y() - arm, thickness, 2 * arm));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

struct GlyphEntry
{
    char32_t codePoint;
    const char *themeName;
    QStyle::StandardPixmap fallback;
    // Drawn by the application where no theme icon is found; replaces the
    // style's fallback when set.
    QIcon (*drawn)() = nullptr;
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
    GlyphEntry{Glyph::add, "list-add", QStyle::SP_CustomBase, drawnAddIcon},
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
    GlyphEntry{Glyph::importData, "document-import", QStyle::SP_ArrowDown},
    GlyphEntry{Glyph::exportData, "document-export", QStyle::SP_ArrowUp},
    GlyphEntry{Glyph::report, "x-office-document", QStyle::SP_FileIcon},
};

} // namespace

QIcon glyphIcon(char32_t codePoint)
{
    for (const GlyphEntry &entry : glyphTable) {
        if (entry.codePoint == codePoint) {
            return QIcon::fromTheme(QLatin1String(entry.themeName),
                                    entry.drawn ? entry.drawn() : QApplication::style()->standardIcon(entry.fallback));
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
