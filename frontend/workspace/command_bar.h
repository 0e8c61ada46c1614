// The frame both workspace command bars share: 8 px inset, a faint rule along
// the bottom, items from the left, and an overflow menu for those that do not
// fit.
#ifndef ORVANE_FRONTEND_WORKSPACE_COMMAND_BAR_H
#define ORVANE_FRONTEND_WORKSPACE_COMMAND_BAR_H

#include <QFrame>

class QAction;
class QMenu;
class QToolBar;

class CommandBar : public QFrame
{
    Q_OBJECT

public:
    explicit CommandBar(QWidget *parent = nullptr);

    QToolBar *toolBar() const { return m_toolBar; }
    // The item labelled `text`, or null.
    QAction *item(const QString &text) const;

protected:
    QAction *addItem(char32_t glyph, const QString &text, const QString &toolTip = {});
    // An item that opens `menu` below the centre of its button.
    QAction *addMenuItem(char32_t glyph, const QString &text, QMenu *menu);

private:
    QToolBar *m_toolBar;
};

#endif
