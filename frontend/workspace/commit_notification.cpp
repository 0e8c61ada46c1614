#include "workspace/commit_notification.h"

#include "icons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Notice commitNotice(const JobResult &result)
{
    QString text = result.message.isEmpty()
                       ? QCoreApplication::translate("Commit", "content successfully committed")
                       : result.message;
    if (result.done && !result.summary.isEmpty())
        text += QStringLiteral(": ") + result.summary;
    return {QCoreApplication::translate("Commit", "Commit"), text,
            result.done ? Notice::Success : Notice::Error, result.done ? 3000 : 180000};
}

Notice removalNotice(int count, std::function<void()> undo)
{
    return {QCoreApplication::translate("Remove", "Remove"),
            count == 1 ? QCoreApplication::translate("Remove", "Removed 1 record")
                       : QCoreApplication::translate("Remove", "Removed %1 records").arg(count),
            Notice::Success, 30000, QCoreApplication::translate("Remove", "Undo"), std::move(undo)};
}

NotificationBar::NotificationBar(const Notice &notice, QWidget *parent)
    : QFrame(parent), m_notice(notice)
{
    const bool success = notice.severity == Notice::Success;
    setObjectName(QStringLiteral("notificationBar"));
    setStyleSheet(success ? QStringLiteral("#notificationBar { background: #DFF6DD; border: 1px solid #9FD89F; border-radius: 4px; }")
                          : QStringLiteral("#notificationBar { background: #FDE7E9; border: 1px solid #F1BBBC; border-radius: 4px; }"));
    auto *icon = new QLabel;
    icon->setPixmap(glyphIcon(success ? Glyph::success : Glyph::error).pixmap(20, 20));
    auto *title = new QLabel(notice.title);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *text = new QLabel(notice.text);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("notificationText"));
    auto *close = new QToolButton;
    close->setIcon(glyphIcon(Glyph::close));
    close->setAutoRaise(true);
    close->setObjectName(QStringLiteral("notificationClose"));
    connect(close, &QToolButton::clicked, this, &QObject::deleteLater);

    auto *words = new QVBoxLayout;
    words->addWidget(title);
    words->addWidget(text);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(words, 1);
    if (notice.action) {
        auto *act = new QPushButton(notice.actionText);
        act->setObjectName(QStringLiteral("notificationAction"));
        connect(act, &QPushButton::clicked, this, [this] {
            hide();
            deleteLater();
            m_notice.action();
        });
        row->addWidget(act, 0, Qt::AlignVCenter);
    }
    row->addWidget(close, 0, Qt::AlignTop);

    QTimer::singleShot(notice.displayMs, this, &QObject::deleteLater);
    parent->installEventFilter(this);
    place();
    raise();
    QFrame::show();
}

void NotificationBar::place()
{
    const QWidget *host = parentWidget();
    const int width = qMin(480, host->width() - 32);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - height - 16, width, height);
}

bool NotificationBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}
