#include "workspace/pending_choice.h"

#include <QFileDialog>

void PendingChoice::choose(const QStringList &paths)
{
    if (std::exchange(m_resolved, true))
        return;
    emit chosen(paths);
    deleteLater();
}

void PendingChoice::cancel()
{
    if (std::exchange(m_resolved, true))
        return;
    emit cancelled();
    deleteLater();
}

void PendingChoice::onResolved(QObject *context, std::function<void(const QStringList &)> onChosen)
{
    connect(this, &PendingChoice::chosen, context, std::move(onChosen));
}

namespace {

PendingChoice *openPicker(QWidget *parent, const QString &title, QFileDialog::FileMode mode)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *choice = new PendingChoice;
    QObject::connect(dialog, &QFileDialog::accepted, choice,
                     [choice, dialog] { choice->choose(dialog->selectedFiles()); });
    QObject::connect(dialog, &QFileDialog::rejected, choice, &PendingChoice::cancel);
    dialog->open();
    return choice;
}

} // namespace

PendingChoice *chooseFiles(QWidget *parent, const QString &title)
{
    return openPicker(parent, title, QFileDialog::ExistingFiles);
}

PendingChoice *chooseDirectory(QWidget *parent, const QString &title)
{
    return openPicker(parent, title, QFileDialog::Directory);
}
