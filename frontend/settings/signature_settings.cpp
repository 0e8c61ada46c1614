/*
 * Takes picked files all the way to a server that uses them. use() sorts the paths and has the
 * server check them, checked() copies what passed, and choose() remembers the choice, hands it to
 * the session and restarts the server or leaves that to the next start. The session's signals then
 * bring the outcome to opened(), notStarted() or fellBack(). Two members link these callbacks:
 * m_checking names the awaited check, and m_restartNotice is filled while a restart of ours is
 * pending.
 */
#include "settings/signature_settings.h"

#include "client/orvane_service_client.h"
#include "desktop_session.h"
#include "my_app.h"
#include "settings/identification_settings_dialog.h"
#include "settings/remembered_signatures.h"
#include "settings/signature_copies.h"
#include "settings/signature_texts.h"
#include "state/provider_container.h"
#include "text.h"
#include "workspace/running_work.h"

#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <algorithm>

namespace v1 = orvane::v1;

namespace {

// "DROID_SignatureFile_V125.xml and container-signature-20260904.xml".
QString fileNames(const SignatureChoice &files)
{
    QStringList names;
    for (const QString &path : {files.binary, files.container}) {
        if (!path.isEmpty())
            names.append(QFileInfo(path).fileName());
    }
    return names.join(SignatureSettings::tr(" and "));
}

// What a set holds, a part to a line, and its warnings.
QString heldText(const v1::SignatureSet &set)
{
    QString text = SignatureSettings::tr("They hold:\n%1\n%2\n%3")
                       .arg(binarySignaturesText(set), containerSignaturesText(set), signatureCountsText(set));
    for (const std::string &warning : set.warnings())
        text += SignatureSettings::tr("\nWarning: %1").arg(readableText(warning));
    return text;
}

} // namespace

SignatureSettings::SignatureSettings(DesktopSession &session, MyApp &window)
    : m_session(session), m_window(window), m_dialog(new IdentificationSettingsDialog(&window))
{
    QMenu *menu = window.menuBar()->addMenu(tr("&Settings"));
    m_open = menu->addAction(tr("&Identification..."));
    connect(m_open, &QAction::triggered, this, [this] {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
    });
    // The dialog is still hidden, so this only stores the container; the set is first watched when
    // the page opens.
    m_dialog->showContainer(session.container());
    m_dialog->setBuiltInChosen(session.signatures().isBuiltIn());

    connect(m_dialog, &IdentificationSettingsDialog::filesChosen, this, &SignatureSettings::use);
    // Needs neither check nor copy: the empty choice goes straight to choose(), which removes both
    // remembered paths and the copies.
    connect(m_dialog, &IdentificationSettingsDialog::builtInRequested, this,
            [this] { choose(SignatureChoice(), tr("Back to the built-in signature files.")); });
    connect(&session, &DesktopSession::switched, this, &SignatureSettings::switched);
    connect(&session, &DesktopSession::opened, this, &SignatureSettings::opened);
    connect(&session, &DesktopSession::restarting, this, &SignatureSettings::followBusy);
    connect(&session, &DesktopSession::failed, this,
            [this](const QString &, const QString &message) { notStarted(message); });
    connect(&session, &DesktopSession::refused, this,
            [this](const QString &, const WorkspaceRefusal &refusal) { notStarted(refusal.message); });
    connect(&session, &DesktopSession::signaturesRefused, this, &SignatureSettings::fellBack);
}

void SignatureSettings::use(const QStringList &paths)
{
    const std::optional<SignatureChoice> picked = sortSignatureFiles(paths);
    if (!picked) {
        notice(tr("Choose one binary signature file (DROID_SignatureFile_V….xml), one container signature file "
                  "(container-signature-….xml), or one of each."),
               true);
        return;
    }
    // A part not picked stays as it is; the server checks the two together,
    // since a container file names formats of the binary one.
    const SignatureChoice wanted = withParts(m_session.signatures(), *picked);
    v1::CheckSignatureFilesRequest request;
    request.set_signature_file(wireText(wanted.binary));
    request.set_container_signature_file(wireText(wanted.container));
    // Numbers start at 1, which leaves 0 for "no check". If check 1 is given up by switched(),
    // m_checking is 0, the late reply fails the comparison below and is dropped, and the next
    // check is number 2.
    const int check = m_checking = ++m_checks;
    notice(tr("Checking %1...").arg(fileNames(*picked)));
    followBusy();
    const SignatureChoice files = *picked;
    m_session.client().checkSignatureFiles(
        request, this, [this, check, files](const Reply<v1::CheckSignatureFilesResponse> &reply) {
            if (check != m_checking)
                return;
            // Has to come before followBusy(), which reads it; otherwise the buttons would stay
            // disabled after the reply.
            m_checking = 0;
            followBusy();
            checked(files, reply);
        });
}

void SignatureSettings::checked(const SignatureChoice &picked, const Reply<v1::CheckSignatureFilesResponse> &reply)
{
    // A failed call says nothing about the files, whereas the error inside a successful reply,
    // tested next, is the server's verdict on them.
    if (!reply.ok()) {
        notice(tr("The server could not check %1: %2").arg(fileNames(picked), reply.error()), true);
        return;
    }
    if (!reply.value().error().empty()) {
        notice(tr("%1 cannot be used, so nothing was copied or changed. The server says:\n%2")
                   .arg(fileNames(picked), readableMessage(reply.value().error())),
               true);
        return;
    }
    const SignatureCopies copied = copySignatureFiles(picked);
    if (!copied.error.isEmpty()) {
        // Whatever was copied before the failure is of no use.
        removeOtherCopies(m_session.signatures());
        notice(tr("%1\nNothing was changed.").arg(copied.error), true);
        return;
    }
    // Merges the paths of the copies, not of the picked originals, so what is remembered lies in
    // the application's folder.
    choose(withParts(m_session.signatures(), copied.copies),
           tr("%1 can be used. %2").arg(fileNames(picked), heldText(reply.value().set())));
}

void SignatureSettings::choose(const SignatureChoice &choice, const QString &said)
{
    // Remembering comes before the clean-up: the other way round, an interruption between the two
    // would leave settings that name deleted files.
    rememberSignatures(choice);
    removeOtherCopies(choice);
    m_session.setSignatures(choice);
    m_dialog->setBuiltInChosen(choice.isBuiltIn());
    // m_restartNotice is not set on this path, so a server opened later is not announced as the
    // restart for this choice.
    if (m_session.isSwitching() || tasksRunning()) {
        notice(tr("%1\nTasks are running, so this applies from the next start: when you start Orvane again or "
                  "open a workspace. Until then the server identifies as it did.")
                   .arg(said));
        return;
    }
    // Set before restart(), because opened() and notStarted() recognise our restart by it. The
    // session already holds the new choice at this point.
    m_restartNotice = said;
    notice(tr("%1\nStarting the server again...").arg(said));
    m_session.restart();
}

// An opening that was not started from here finds m_restartNotice empty and leaves the notice
// alone. The exchange empties it, so a restart is announced once.
void SignatureSettings::opened()
{
    followBusy();
    if (m_restartNotice.isEmpty())
        return;
    notice(tr("%1\nThe server has started again and identifies with them.").arg(std::exchange(m_restartNotice, {})));
}

// Serves both the failed and the refused signal. Without a pending restart of ours, only the
// buttons are updated.
void SignatureSettings::notStarted(const QString &message)
{
    followBusy();
    if (m_restartNotice.isEmpty())
        return;
    m_restartNotice.clear();
    notice(tr("The server did not start again: %1").arg(message), true);
}

// Forgets the remembered choice only if it is still the refused one; a different choice remembered
// since then stays. The copies are not removed here.
void SignatureSettings::fellBack(const SignatureChoice &files, const QString &reason)
{
    // Remembered, the files would be refused again at every start.
    if (rememberedSignatures() == files)
        rememberSignatures(SignatureChoice());
    // Cleared so that a following opened() does not claim that the server identifies with files it
    // has just refused.
    m_restartNotice.clear();
    // Asks the session which set is in use now instead of assuming the built-in one.
    m_dialog->setBuiltInChosen(m_session.signatures().isBuiltIn());
    const QString text =
        tr("Orvane could not use the PRONOM signature files %1, so it identifies with its built-in ones.")
            .arg(fileNames(files));
    notice(tr("%1\n%2").arg(text, reason), true);
    auto *box = new QMessageBox(QMessageBox::Warning, tr("PRONOM signature files"), text, QMessageBox::Ok, &m_window);
    box->setObjectName(QStringLiteral("signatureFallback"));
    box->setInformativeText(
        tr("%1\n\nYou can choose signature files again under Settings › Identification.").arg(reason));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal without a loop of its own: the new server's events go on.
    box->open();
}

// The dialog still points to the former container, so it gets the new one first. followBusy()
// comes last, after m_checking has been reset.
void SignatureSettings::switched()
{
    m_dialog->showContainer(m_session.container());
    // Its answer would come from a server that is going away.
    if (m_checking != 0) {
        m_checking = 0;
        notice(tr("The server changed during the check: choose the files again."), true);
    }
    followBusy();
}

// A container without a RunningWork element counts as having no tasks, and so do tasks that have
// all ended.
bool SignatureSettings::tasksRunning() const
{
    const RunningWork *work = m_session.container().find(runningWorkProvider);
    return work && std::any_of(work->value().begin(), work->value().end(),
                               [](const RunningTask &task) { return !task.ended(); });
}

// Works the state out afresh from both causes, so the end of a check does not enable the buttons
// while the session is still switching.
void SignatureSettings::followBusy()
{
    m_dialog->setBusy(m_checking != 0 || m_session.isSwitching());
}

void SignatureSettings::notice(const QString &text, bool problem)
{
    m_dialog->showNotice(text, problem);
}
