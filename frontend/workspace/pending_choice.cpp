#include "workspace/pending_choice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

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

// A folder picker that makes the folder the user named. Qt's own refuses a
// name that does not exist, yet an output folder is often a new one.
class NewFolderDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !QFileInfo::exists(files.first()) && !QDir().mkpath(files.first())) {
            QMessageBox::warning(this, windowTitle(),
                                 QCoreApplication::translate("PendingChoice", "Cannot create the folder %1")
                                     .arg(QDir::toNativeSeparators(files.first())));
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

PendingChoice *openPicker(QFileDialog *dialog, QFileDialog::FileMode mode)
{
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

PendingChoice *chooseFiles(QWidget *parent, const QString &title)
{
    return openPicker(new QFileDialog(parent, title), QFileDialog::ExistingFiles);
}

PendingChoice *chooseDirectory(QWidget *parent, const QString &title)
{
    return openPicker(new QFileDialog(parent, title), QFileDialog::Directory);
}

PendingChoice *chooseOutputDirectory(QWidget *parent, const QString &title, const QString &current)
{
    auto *dialog = new NewFolderDialog(parent, title);
    // The platform's own dialog would refuse a new name again.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!current.isEmpty()) {
        const QFileInfo location(current);
        if (location.isDir()) {
            dialog->setDirectory(location.absoluteFilePath());
        } else {
            dialog->setDirectory(location.absolutePath());
            dialog->selectFile(location.fileName());
        }
    }
    return openPicker(dialog, QFileDialog::Directory);
}
