// The transient message that tells how a commit or a removal went, with an
// optional action (Undo).
#ifndef ORVANE_FRONTEND_WORKSPACE_COMMIT_NOTIFICATION_H
#define ORVANE_FRONTEND_WORKSPACE_COMMIT_NOTIFICATION_H

#include "client/job_result.h"

#include <QFrame>

#include <functional>

struct Notice
{
    enum Severity { Success, Error };

    QString title;
    QString text;
    Severity severity;
    int displayMs;
    // A button beside the text that runs `action` and closes the bar.
    QString actionText = {};
    std::function<void()> action = {};
};

// What the notification says for a commit's result: the server's message, or
// the success text when it sent none; a success stays 3 s, a failure 180 s.
Notice commitNotice(const JobResult &result);

// "Removed N records", with Undo running `undo`; it stays 30 s.
Notice removalNotice(int count, std::function<void()> undo);

// Shows `notice` over its parent until its time runs out or its close button
// is pressed, then deletes itself.
class NotificationBar : public QFrame
{
    Q_OBJECT

public:
    NotificationBar(const Notice &notice, QWidget *parent);

    const Notice &notice() const { return m_notice; }
    // Keeps the bar at the bottom centre of its parent.
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Notice m_notice;
};

#endif
