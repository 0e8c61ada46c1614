#include "workspace/command_bar.h"

#include "icons.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolBar>

CommandBar::CommandBar(QWidget *parent) : QFrame(parent), m_toolBar(new QToolBar)
{
    setObjectName(QStringLiteral("commandBar"));
    setStyleSheet(QStringLiteral("#commandBar { border: none; border-bottom: 1px solid rgba(0, 0, 0, 15); }"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; }"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_toolBar);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QAction *CommandBar::item(const QString &text) const
{
    for (QAction *action : m_toolBar->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QAction *CommandBar::addItem(char32_t glyph, const QString &text, const QString &toolTip)
{
    QAction *action = m_toolBar->addAction(glyphIcon(glyph), text);
    // QAction falls back to its text as tooltip; an item without one shows none.
    action->setToolTip(toolTip);
    if (toolTip.isEmpty()) {
        if (QWidget *button = m_toolBar->widgetForAction(action))
            button->setToolTip(QString());
    }
    return action;
}

QAction *CommandBar::addMenuItem(char32_t glyph, const QString &text, QMenu *menu)
{
    QAction *action = addItem(glyph, text);
    connect(action, &QAction::triggered, menu, [this, action, menu] {
        const QWidget *button = m_toolBar->widgetForAction(action);
        QPoint anchor = QCursor::pos();
        if (button && button->isVisible()) {
            const int x = button->width() / 2 - menu->sizeHint().width() / 2;
            anchor = button->mapToGlobal(QPoint(x, button->height()));
        }
        menu->popup(anchor);
    });
    return action;
}
