// Test-only: answering the application's file pickers as a user does, on a
// real display, where they are Qt's own dialogs.
#ifndef ORVANE_FRONTEND_TESTS_FILE_PICKERS_H
#define ORVANE_FRONTEND_TESTS_FILE_PICKERS_H

#include "tools/local_run.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

// The file picker on screen, once it is shown.
inline QFileDialog *shownPicker()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Types `path` into the shown picker's name box and presses Return, as a
// user does who knows where the file or folder is.
inline bool answerPicker(const QString &path)
{
    if (!waitFor([] { return shownPicker() != nullptr; }))
        return false;
    QFileDialog *picker = shownPicker();
    auto *name = picker->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return false;
    name->setFocus();
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
    return waitFor([] { return shownPicker() == nullptr; });
}

#endif
