// The identification settings as main() builds them, against the real
// orvaneServer: the page shows the set in use; picked signature files are
// checked by the server, copied into the application's data and used by the
// server from then on; files it refuses change nothing; "Back to built-in"
// undoes the choice; and copies that no longer load leave the application on
// the built-in set, saying so.
#include "client/orvane_service_client.h"
#include "desktop_session.h"
#include "file/file_menu.h"
#include "file/workspace_controller.h"
#include "file/workspace_places.h"
#include "home/home_page.h"
#include "my_app.h"
#include "settings/identification_settings_dialog.h"
#include "settings/remembered_signatures.h"
#include "settings/signature_copies.h"
#include "settings/signature_settings.h"
#include "state/provider_container.h"
#include "tests/real_server.h"
#include "workspace/pending_choice.h"
#include "workspace/running_work.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace v1 = orvane::v1;

namespace {

// showsInUse compares these labels whole with the page's text, so a change in the page's wording
// has to be made here too. The newer pair carries the file name in brackets, and those names have
// to match the ones writeNewerRelease gives its files.
const QString builtInBinary = QStringLiteral("Binary signatures V122 (built in)");
const QString builtInContainer = QStringLiteral("Container signatures 2026-01-19 (built in)");
const QString newerBinary = QStringLiteral("Binary signatures V125 (DROID_SignatureFile_V125.xml)");
const QString newerContainer = QStringLiteral("Container signatures 2026-09-04 (container-signature-20260904.xml)");

// A file that cannot be opened reads the same as an empty one. publishedOr relies on this to
// notice that a published file is not there.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// PRONOM's published files when they are beside the checkout, else small
// ones of the same form, so that the cases run in a bare clone too.
QByteArray publishedOr(const char *name, const QByteArray &small)
{
    // ORVANE_PRONOM_DIR has to be defined by the build as a quoted string, since the slash is
    // joined to it as an adjacent literal.
    const QByteArray published = readAll(QStringLiteral(ORVANE_PRONOM_DIR "/") + QLatin1String(name));
    return published.isEmpty() ? small : published;
}

// A newer release as PRONOM would publish it: binary V125, container
// 2026-09-04 (a container file's release is the date in its name).
struct NewerRelease
{
    QString binary;
    QString container;
};

NewerRelease writeNewerRelease(const QString &folder)
{
    // mkpath also makes missing parents and succeeds when the folder is already there.
    QDir().mkpath(folder);
    QByteArray binary = publishedOr(
        "DROID_SignatureFile_V122.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<FFSignatureFile Version=\"122\" xmlns=\"http://www.nationalarchives.gov.uk/pronom/SignatureFile\">"
        "<InternalSignatureCollection><InternalSignature ID=\"1\" Specificity=\"Specific\">"
        "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\">"
        "<Sequence>4F5256414E45</Sequence></SubSequence></ByteSequence></InternalSignature>"
        "</InternalSignatureCollection><FileFormatCollection>"
        "<FileFormat ID=\"1\" Name=\"Orvane test format\" PUID=\"x-fmt/9001\" Version=\"1\">"
        "<InternalSignatureID>1</InternalSignatureID><Extension>orv</Extension></FileFormat>"
        "</FileFormatCollection></FFSignatureFile>\n");
    // Only the release number changes, so the signatures stay ones the server can load. The quotes
    // are part of the match: a format's own Version="1" is left alone, while Version="122" becomes
    // Version="125".
    binary.replace("Version=\"122\"", "Version=\"125\"");
    const QByteArray container = publishedOr(
        "container-signature-20260119.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ContainerSignatureMapping><ContainerSignatures/>"
        "<FileFormatMappings/><TriggerPuids/></ContainerSignatureMapping>\n");
    // The container bytes are unaltered, so the new name alone makes that file newer: 20260904 in
    // the name is expected back as release 2026-09-04.
    NewerRelease release{folder + QStringLiteral("/DROID_SignatureFile_V125.xml"),
                         folder + QStringLiteral("/container-signature-20260904.xml")};
    writeFile(release.binary, binary);
    writeFile(release.container, container);
    return release;
}

// A binary signature file cut short in the middle of its XML.
QString writeBrokenFile(const QString &path)
{
    // The elements opened here are never closed, so the text is not well-formed XML whatever name
    // it is saved under.
    writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FFSignatureFile Version=\"126\">\n"
                    "<InternalSignatureCollection>\n<InternalSignature ID=\"1\">\n");
    return path;
}

// A picker that answers `paths` at once.
IdentificationSettingsDialog::Picker answering(const QStringList &paths)
{
    // The returned function holds its own copy of the paths, because the page calls it only when
    // its button is clicked, after this call has returned.
    return [paths](QWidget *) {
        auto *choice = new PendingChoice;
        // Queued, so that choose() runs from the event loop once the caller has the object in hand
        // and could connect to it. Answering before the return would announce the choice to
        // nobody. With the object itself as context, the call is dropped if it is deleted first.
        QMetaObject::invokeMethod(choice, [choice, paths] { choice->choose(paths); }, Qt::QueuedConnection);
        return choice;
    };
}

// The files kept in the application's folder of signature files, by name
// whatever the case.
QStringList keptCopies()
{
    // Hidden and system files are listed too, so that a leftover of an unfinished copy would show.
    // A folder that does not exist gives an empty list, which the cases compare with
    // QStringList().
    QStringList names = QDir(signatureFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Ignoring case puts "container-signature..." before "DROID_SignatureFile..."; a plain sort
    // would put the capital D first.
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The application as main() builds it, with the signature files chosen last.
struct Desktop
{
    // The session comes first because the members below are built from it, and it is destroyed
    // after them. Its workspace and signatures are read while it is constructed, so a case that
    // needs a remembered choice has to store it before making a Desktop.
    DesktopSession session{*qobject_cast<QApplication *>(QCoreApplication::instance()), startingWorkspace(),
                           rememberedSignatures()};
    MyApp window{session.container()};
    WorkspaceController workspaces{session, window};
    SignatureSettings signatures{session, window};

    Desktop() { window.show(); }
    ~Desktop()
    {
        // Closing runs the exit handshake, as a user's close does.
        window.close();
        // The window may hide only after further events, so the event loop is kept turning here,
        // in the destructor's body, while the session and the controllers still exist.
        waitFor([this] { return !window.isVisible(); });
    }

    // The page, opened from the Settings menu as a user opens it.
    IdentificationSettingsDialog *openPage()
    {
        // Stays null when no menu has this title, which makes the function return null instead of
        // following a missing menu.
        QMenu *settings = nullptr;
        for (QAction *action : window.menuBar()->actions()) {
            if (action->text() == QStringLiteral("&Settings"))
                settings = action->menu();
        }
        // value(0) gives null for an empty menu, so this also requires the action to be the first
        // entry of the menu.
        if (!settings || settings->actions().value(0) != signatures.openAction())
            return nullptr;
        signatures.openAction()->trigger();
        return signatures.dialog()->isVisible() ? signatures.dialog() : nullptr;
    }

    IdentificationSettingsDialog *page() const { return signatures.dialog(); }

    // Returns before the choice has been answered, because the picker answers through the event
    // loop. A case has to wait with tells() before it looks at the outcome.
    void pick(const QStringList &paths)
    {
        page()->setPicker(answering(paths));
        page()->useFilesButton()->click();
    }

    // Once the page tells `words`, with no server being started.
    bool tells(const QString &words)
    {
        // The words alone are not enough: a case that went on while a server was still being
        // started could put its next question to the wrong one.
        return waitFor([&] { return page()->notice()->text().contains(words) && !session.isSwitching(); });
    }

    // Once the page shows `binary` and `container` as the set in use.
    bool showsInUse(const QString &binary, const QString &container)
    {
        // Both labels have to match in the same poll, so a page that has updated only one of them
        // does not pass.
        return waitFor([&] {
            return page()->binaryInUse()->text() == binary && page()->containerInUse()->text() == container;
        });
    }

    // The set the server says it identifies with; empty when it did not answer.
    v1::SignatureSet serverSet()
    {
        // Asks the server itself, where showsInUse reads what the page displays. After a failed
        // call the default set has an empty release, so a comparison with "V122" fails with a
        // readable message.
        const auto reply = await<v1::GetSignatureSetResponse>([&](QObject *context, auto done) {
            session.client().getSignatureSet(v1::GetSignatureSetRequest(), context, done);
        });
        return reply && reply->ok() ? reply->value().set() : v1::SignatureSet();
    }

    // The path as the server reports it, to be held against session.workspace(), which is the
    // application's own idea of it.
    QString serverWorkspace()
    {
        const auto reply = await<v1::GetWorkspaceResponse>([&](QObject *context, auto done) {
            session.client().getWorkspace(v1::GetWorkspaceRequest(), context, done);
        });
        return reply && reply->ok() ? QString::fromStdString(reply->value().path()) : QString();
    }

    QMessageBox *fallbackNotice() const
    {
        // Looked up by object name among the window's children. A box that exists but is hidden
        // counts as no notice.
        auto *box = window.findChild<QMessageBox *>(QStringLiteral("signatureFallback"));
        return box && box->isVisible() ? box : nullptr;
    }
};

// Takes the wire's UTF-8 to a QString, so that QCOMPARE has the same type on both sides and can
// print both values.
QString text(const std::string &wire)
{
    return QString::fromStdString(wire);
}

// A copy keeps the file name of its source: Downloads/DROID_SignatureFile_V125.xml is expected as
// DROID_SignatureFile_V125.xml in signatureFolder().
QString copyOf(const QString &path)
{
    return signatureFolder() + QLatin1Char('/') + QFileInfo(path).fileName();
}

} // namespace

// Qt Test runs init() before each test function and each data row, so no case sees the settings or
// copies of another. Most cases then build a Desktop, act through its page, and check the outcome
// in several places: the page, the server's answer, the remembered choice and the folder of
// copies.
class TestSignatureSettings : public QObject
{
    Q_OBJECT

private slots:
    // Each case is a first run of its own: a home, data and settings of its own.
    void init()
    {
        // Replacing the pointer deletes the folder of the case before, with all it held.
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        // The environment and the settings path have to be set before a Desktop is built or the
        // remembered choice is read. QSettings::setPath affects only QSettings objects created
        // after it.
        qputenv("HOME", QFile::encodeName(m_home->path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("data"))));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home->filePath(QStringLiteral("config")));
        // Only the path is set here; a case that needs the folder makes it, directly or through
        // writeNewerRelease.
        m_downloads = m_home->filePath(QStringLiteral("Downloads"));
    }

    void thePageShowsTheBuiltInSet()
    {
        Desktop desktop;
        IdentificationSettingsDialog *page = desktop.openPage();
        QVERIFY(page);
        QCOMPARE(page->windowTitle(), QStringLiteral("Identification settings"));
        QVERIFY(desktop.showsInUse(builtInBinary, builtInContainer));
        const v1::SignatureSet set = desktop.serverSet();
        // Also fails when the server did not answer, as the default set then has no formats.
        QVERIFY(set.formats() > 0);
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("signatureCounts"))->text().contains(QStringLiteral(" formats")));
        QVERIFY(page->useFilesButton()->isEnabled());
        // With the built-in set in use there is no choice to undo, so the button is off.
        QVERIFY(!page->builtInButton()->isEnabled());
        QVERIFY(!page->notice()->isVisible());
    }

    void aValidPairIsCopiedAndTheServerStartsAgainWithIt()
    {
        const NewerRelease release = writeNewerRelease(m_downloads);
        // Read before the files are picked, so the later comparison is with the bytes the user
        // chose.
        const QByteArray binaryBytes = readAll(release.binary);
        const QByteArray containerBytes = readAll(release.container);
        {
            // The enclosing block closes this application before the second one is built on the
            // same home, as a user's restart would.
            Desktop desktop;
            QVERIFY(desktop.openPage());
            QVERIFY(desktop.showsInUse(builtInBinary, builtInContainer));
            const QString workspace = desktop.session.workspace();
            // Content is added before the change of signatures, so that the count further down
            // shows whether the workspace kept its records through the server's restart.
            writeLetters(m_home->filePath(QStringLiteral("collection")));
            QVERIFY(addPath(desktop.session.client(), m_home->filePath(QStringLiteral("collection"))));

            desktop.pick({release.binary, release.container});
            QVERIFY(desktop.tells(QStringLiteral("has started again")));
            const QString told = desktop.page()->notice()->text();
            QVERIFY2(told.contains(newerBinary) && told.contains(newerContainer), qPrintable(told));

            // The server identifies with the copies, on the same workspace,
            // which kept its records.
            const v1::SignatureSet set = desktop.serverSet();
            QCOMPARE(text(set.binary_release()), QStringLiteral("V125"));
            QCOMPARE(text(set.container_release()), QStringLiteral("2026-09-04"));
            QCOMPARE(text(set.signature_file()), copyOf(release.binary));
            QCOMPARE(text(set.container_signature_file()), copyOf(release.container));
            // copyOf() itself builds on signatureFolder(), so the checks above would hold for any
            // folder. This one pins it to the case's own data folder.
            QCOMPARE(signatureFolder(), m_home->filePath(QStringLiteral("data/orvane/signatures")));
            QCOMPARE(readAll(copyOf(release.binary)), binaryBytes);
            QCOMPARE(readAll(copyOf(release.container)), containerBytes);
            QCOMPARE(desktop.session.workspace(), workspace);
            // The session's path could be right while the new server was started on another
            // workspace, so the server is asked as well.
            QCOMPARE(desktop.serverWorkspace(), workspace);
            // Every record above the three roots: the two letters and their folders.
            v1::CountRecordsRequest count;
            const auto counted = await<v1::CountRecordsResponse>([&](QObject *context, auto done) {
                desktop.session.client().countRecords(count, context, done);
            });
            QVERIFY(counted && counted->ok());
            QVERIFY(counted->value().count() >= 2);

            QVERIFY(desktop.showsInUse(newerBinary, newerContainer));
            QVERIFY(desktop.page()->builtInButton()->isEnabled());
            QVERIFY(desktop.page()->useFilesButton()->isEnabled());
            QVERIFY(desktop.window.homePage()->isEnabled());
            // The remembered paths are those of the copies, not of the downloads. The extra
            // parentheses keep the comma inside the braces from splitting the macro's arguments.
            QCOMPARE(rememberedSignatures(), (SignatureChoice{copyOf(release.binary), copyOf(release.container)}));
        }

        // The next start passes the copies; the downloads are gone by then.
        QVERIFY(QDir(m_downloads).removeRecursively());
        // Built from the settings the first application left, with no choice made in this run.
        Desktop again;
        QVERIFY(again.openPage());
        QVERIFY(again.showsInUse(newerBinary, newerContainer));
        QCOMPARE(text(again.serverSet().binary_release()), QStringLiteral("V125"));
        QVERIFY(!again.fallbackNotice());

        again.page()->builtInButton()->click();
        QVERIFY(again.tells(QStringLiteral("has started again")));
        QVERIFY(again.showsInUse(builtInBinary, builtInContainer));
        const v1::SignatureSet set = again.serverSet();
        QCOMPARE(text(set.binary_release()), QStringLiteral("V122"));
        QCOMPARE(text(set.signature_file()), QStringLiteral(""));
        QCOMPARE(text(set.container_signature_file()), QStringLiteral(""));
        QVERIFY(rememberedSignatures().isBuiltIn());
        // Going back removes the copies as well as the remembered choice.
        QCOMPARE(keptCopies(), QStringList());
        QVERIFY(!again.page()->builtInButton()->isEnabled());
    }

    void aFileAloneReplacesOnlyItsPart()
    {
        const NewerRelease release = writeNewerRelease(m_downloads);
        Desktop desktop;
        QVERIFY(desktop.openPage());
        QVERIFY(desktop.showsInUse(builtInBinary, builtInContainer));

        // A container file alone: the binary part has to stay on the built-in release while the
        // server starts again.
        desktop.pick({release.container});
        QVERIFY(desktop.tells(QStringLiteral("has started again")));
        QVERIFY(desktop.showsInUse(builtInBinary, newerContainer));
        v1::SignatureSet set = desktop.serverSet();
        QCOMPARE(text(set.signature_file()), QStringLiteral(""));
        QCOMPARE(text(set.container_signature_file()), copyOf(release.container));

        // The container file chosen before stays with the binary one.
        desktop.pick({release.binary});
        QVERIFY(desktop.tells(QStringLiteral("has started again")));
        QVERIFY(desktop.showsInUse(newerBinary, newerContainer));
        set = desktop.serverSet();
        QCOMPARE(text(set.signature_file()), copyOf(release.binary));
        QCOMPARE(text(set.container_signature_file()), copyOf(release.container));
        // The list is compared whole, so the second pick must neither drop the first copy nor
        // leave any other file behind. The order is that of keptCopies().
        QCOMPARE(keptCopies(), (QStringList{QStringLiteral("container-signature-20260904.xml"),
                                            QStringLiteral("DROID_SignatureFile_V125.xml")}));
    }

    void aBrokenFileIsRefusedInTheServersWords()
    {
        QVERIFY(QDir().mkpath(m_downloads));
        const QString broken = writeBrokenFile(m_downloads + QStringLiteral("/DROID_SignatureFile_V126.xml"));
        Desktop desktop;
        QVERIFY(desktop.openPage());
        QVERIFY(desktop.showsInUse(builtInBinary, builtInContainer));
        // The server is asked directly first, to learn its exact words; the page's notice is then
        // required to contain them.
        v1::CheckSignatureFilesRequest request;
        request.set_signature_file(broken.toStdString());
        const auto check = await<v1::CheckSignatureFilesResponse>([&](QObject *context, auto done) {
            desktop.session.client().checkSignatureFiles(request, context, done);
        });
        // The call succeeds even though the file is refused: the refusal comes in the response's
        // error field, not as a failed reply.
        QVERIFY(check && check->ok());
        const QString reason = QString::fromStdString(check->value().error());
        QVERIFY2(reason.contains(broken), qPrintable(reason));

        desktop.pick({broken});
        QVERIFY(desktop.tells(QStringLiteral("cannot be used")));
        const QString told = desktop.page()->notice()->text();
        QVERIFY2(told.contains(reason), qPrintable(told));
        // A refusal has to leave every place as it was: the folder of copies, the settings, the
        // session's choice and the running server.
        QCOMPARE(keptCopies(), QStringList());
        QVERIFY(rememberedSignatures().isBuiltIn());
        QVERIFY(desktop.session.signatures().isBuiltIn());
        QCOMPARE(text(desktop.serverSet().binary_release()), QStringLiteral("V122"));
        QVERIFY(!desktop.page()->builtInButton()->isEnabled());
        QVERIFY(desktop.page()->useFilesButton()->isEnabled());
    }

    void twoFilesOfOnePartAreNotSent()
    {
        const NewerRelease release = writeNewerRelease(m_downloads);
        const QString other = m_downloads + QStringLiteral("/DROID_SignatureFile_V124.xml");
        // Both files are binary signature files with the same content, differing only in name, so
        // neither can be taken for the container part.
        QVERIFY(QFile::copy(release.binary, other));
        Desktop desktop;
        QVERIFY(desktop.openPage());
        desktop.pick({release.binary, other});
        QVERIFY(desktop.tells(QStringLiteral("Choose one binary signature file")));
        QCOMPARE(keptCopies(), QStringList());
        QVERIFY(rememberedSignatures().isBuiltIn());
        QCOMPARE(text(desktop.serverSet().binary_release()), QStringLiteral("V122"));
    }

    void runningTasksPutTheChangeOffToTheNextStart()
    {
        const NewerRelease release = writeNewerRelease(m_downloads);
        Desktop desktop;
        QVERIFY(desktop.openPage());
        QVERIFY(desktop.showsInUse(builtInBinary, builtInContainer));
        // As the workspace page records a job it has started.
        desktop.session.container().read(runningWorkProvider)->start(7, QStringLiteral("SHA256 over 3 files"),
                                                                     QStringLiteral("SHA256"));

        desktop.pick({release.binary, release.container});
        // The job recorded above is never finished, so the choice is stored without the server
        // being started again.
        QVERIFY(desktop.tells(QStringLiteral("applies from the next start")));
        // From here the two differ on purpose: the server and the page stay on V122, while the
        // settings and the session already hold the V125 copies.
        QCOMPARE(text(desktop.serverSet().binary_release()), QStringLiteral("V122"));
        QVERIFY(desktop.showsInUse(builtInBinary, builtInContainer));
        const SignatureChoice copies{copyOf(release.binary), copyOf(release.container)};
        QCOMPARE(rememberedSignatures(), copies);
        QCOMPARE(desktop.session.signatures(), copies);

        // The next server started, here for a new workspace, uses them.
        desktop.workspaces.menu()->newAction()->trigger();
        // The session's path and the end of the switch are awaited together, so that the questions
        // below go to the new server. The name ends in 2 because the first workspace is already
        // there.
        QVERIFY(waitFor([&] {
            return desktop.session.workspace().endsWith(QStringLiteral("Workspace 2.orvane"))
                   && !desktop.session.isSwitching();
        }));
        QCOMPARE(text(desktop.serverSet().binary_release()), QStringLiteral("V125"));
        QVERIFY(desktop.showsInUse(newerBinary, newerContainer));
    }

    void unloadableCopiesLeaveTheBuiltInSet_data()
    {
        QTest::addColumn<bool>("damaged");
        // True writes a file cut short where the copy should be; false writes nothing, so the
        // remembered path leads to no file.
        QTest::newRow("damaged since chosen") << true;
        QTest::newRow("gone since chosen") << false;
    }

    // At start, the server would not load the remembered copies.
    void unloadableCopiesLeaveTheBuiltInSet()
    {
        QFETCH(bool, damaged);
        // The copy is put in place by hand, because the page would have the server check a picked
        // file and refuse this one.
        const QString copy = signatureFolder() + QStringLiteral("/DROID_SignatureFile_V125.xml");
        if (damaged)
            writeBrokenFile(copy);
        // Has to come before the Desktop, which reads the remembered choice as it is constructed.
        rememberSignatures(SignatureChoice{copy, QString()});

        Desktop desktop;
        QVERIFY(waitFor([&] { return desktop.fallbackNotice() != nullptr; }));
        QMessageBox *box = desktop.fallbackNotice();
        QCOMPARE(box->text(), QStringLiteral("Orvane could not use the PRONOM signature files "
                                             "DROID_SignatureFile_V125.xml, so it identifies with its built-in ones."));
        // The main text gives only the file's name; the full path is expected in the details.
        QVERIFY2(box->informativeText().contains(copy), qPrintable(box->informativeText()));
        // The title shows that the workspace opened in spite of the refused copies.
        QVERIFY(waitFor([&] { return desktop.window.windowTitle() == QStringLiteral("Workspace — Orvane"); }));
        const v1::SignatureSet set = desktop.serverSet();
        QCOMPARE(text(set.binary_release()), QStringLiteral("V122"));
        QCOMPARE(text(set.signature_file()), QStringLiteral(""));
        // The choice is forgotten, not just passed over, so the next start will not try the same
        // copy again.
        QVERIFY(rememberedSignatures().isBuiltIn());
        QVERIFY(desktop.session.signatures().isBuiltIn());
        QCOMPARE(desktop.serverWorkspace(), desktop.session.workspace());
        QVERIFY(desktop.openPage());
        QVERIFY(desktop.showsInUse(builtInBinary, builtInContainer));
        QVERIFY(!desktop.page()->builtInButton()->isEnabled());
    }

    // A copy damaged after it was chosen, met when a workspace is opened.
    void aDamagedCopyLeavesTheBuiltInSetWhenAWorkspaceOpens()
    {
        const NewerRelease release = writeNewerRelease(m_downloads);
        Desktop desktop;
        QVERIFY(desktop.openPage());
        // A recorded job makes the pick below only store the choice. The running server therefore
        // never loads the copy, and it can be damaged before its first use.
        desktop.session.container().read(runningWorkProvider)->start(7, QStringLiteral("SHA256 over 3 files"),
                                                                     QStringLiteral("SHA256"));
        desktop.pick({release.binary});
        QVERIFY(desktop.tells(QStringLiteral("applies from the next start")));
        // Overwritten after the pick was accepted, so the damage is first met by the server
        // started for the new workspace.
        writeBrokenFile(copyOf(release.binary));

        desktop.workspaces.menu()->newAction()->trigger();
        QVERIFY(waitFor([&] { return desktop.fallbackNotice() != nullptr; }));
        QVERIFY(waitFor([&] {
            return desktop.session.workspace().endsWith(QStringLiteral("Workspace 2.orvane"))
                   && !desktop.session.isSwitching();
        }));
        QCOMPARE(desktop.serverWorkspace(), desktop.session.workspace());
        QCOMPARE(text(desktop.serverSet().binary_release()), QStringLiteral("V122"));
        QVERIFY(rememberedSignatures().isBuiltIn());
        // The page was opened before the failure, so it has to tell of the fallback too, besides
        // the message box.
        QVERIFY(desktop.page()->notice()->text().contains(QStringLiteral("built-in ones")));
    }

    void aSignatureRefusalIsReadFromTheServersLastLine_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("reason");
        // The reason itself contains colons, so only the leading "signature files: " may be cut
        // from the server's line.
        const QString reason = QStringLiteral("/s/DROID_SignatureFile_V9.xml: line 4: not well-formed XML");
        QTest::newRow("refused") << 1 << QStringLiteral("signature files: ") + reason << reason;
        // The prefix alone does not make a refusal: a warning carries it too and must give none.
        QTest::newRow("a warning") << 1 << QStringLiteral("signature files: warning: fmt/1 is unknown") << QString();
        // The same words with exit status 2 are not a refusal either; the status has to be 1.
        QTest::newRow("another status") << 2 << QStringLiteral("signature files: ") + reason << QString();
        QTest::newRow("a workspace") << 1 << QStringLiteral("workspace \"/w/a.orvane\": in use by process 1")
                                     << QString();
    }

    void aSignatureRefusalIsReadFromTheServersLastLine()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        QFETCH(QString, reason);
        const std::optional<QString> refusal = signatureRefusal(ServerEnd{exitCode, lastLine});
        // No refusal and an empty reason look the same here, so the next line checks separately
        // that a value is present exactly when a reason is expected.
        QCOMPARE(refusal.value_or(QString()), reason);
        QCOMPARE(refusal.has_value(), !reason.isEmpty());
    }

private:
    // Renewed by init() for each case, and the last folder goes with the test object.
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_downloads;
};

// This macro creates a QApplication, which Desktop casts the running instance to and which widgets
// need.
QTEST_MAIN(TestSignatureSettings)
#include "tst_signature_settings.moc"
