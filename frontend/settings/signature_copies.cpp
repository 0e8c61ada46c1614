/*
 * Sorts picked paths into the two parts of a set, merges them with the set in use and maintains
 * the folder of copies. A caller sorts first, then copies, and clears the folder with
 * removeOtherCopies() once it is settled which choice stands. An empty path means that a part is
 * not chosen, and failures come back as values, either nullopt or a translated message.
 */
#include "settings/signature_copies.h"

#include "file/workspace_places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Published files are a few MiB; read and written in pieces of this size.
constexpr qint64 copyPiece = qint64(1) << 20;

QString translated(const char *text)
{
    return QCoreApplication::translate("SignatureCopies", text);
}

// Goes by the name alone and ignores case: "Container-Signature-1.xml" is a container file, while
// "notes.txt" counts as a binary one. The content is not looked at here.
bool isContainerFile(const QString &path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1String("container-signature"), Qt::CaseInsensitive);
}

// Copies `source` to `target` through a temporary file that replaces
// `target` only once it is whole. Empty when it did.
QString copyWhole(const QString &source, const QString &target)
{
    const QString name = QFileInfo(source).fileName();
    const auto failed = [&name, &target](const QString &reason) {
        return translated("%1 could not be copied to %2: %3")
            .arg(name, QDir::toNativeSeparators(QFileInfo(target).absolutePath()), reason);
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return failed(in.errorString());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return failed(out.errorString());
    for (;;) {
        const QByteArray piece = in.read(copyPiece);
        // An empty piece means the end of the file or a failed read, and only error() tells them
        // apart. Without the test, a file cut short by a read error would be committed as whole.
        if (piece.isEmpty()) {
            if (in.error() == QFileDevice::NoError)
                break;
            out.cancelWriting();
            return failed(in.errorString());
        }
        if (out.write(piece) != piece.size()) {
            out.cancelWriting();
            return failed(out.errorString());
        }
    }
    return out.commit() ? QString() : failed(out.errorString());
}

// Compares canonical paths, so links and relative paths to one file match. A missing file or an
// empty path has an empty canonical path; the first test keeps two of those from counting as the
// same file.
bool isSameFile(const QString &one, const QString &other)
{
    const QString path = QFileInfo(one).canonicalFilePath();
    return !path.isEmpty() && path == QFileInfo(other).canonicalFilePath();
}

} // namespace

QString signatureFolder()
{
    return dataFolder(QStringLiteral("signatures"));
}

std::optional<SignatureChoice> sortSignatureFiles(const QStringList &paths)
{
    SignatureChoice picked;
    for (const QString &path : paths) {
        QString &part = isContainerFile(path) ? picked.container : picked.binary;
        // The part is already taken, so two DROID files in one pick give nothing rather than
        // letting the last one win.
        if (!part.isEmpty())
            return std::nullopt;
        part = path;
    }
    if (picked.isBuiltIn())
        return std::nullopt;
    return picked;
}

// With current {a, b} and picked {c, empty} the result is {c, b}. An empty part in `picked`
// therefore cannot put that part back to built in.
SignatureChoice withParts(const SignatureChoice &current, const SignatureChoice &picked)
{
    return SignatureChoice{picked.binary.isEmpty() ? current.binary : picked.binary,
                           picked.container.isEmpty() ? current.container : picked.container};
}

SignatureCopies copySignatureFiles(const SignatureChoice &picked)
{
    const QString folder = signatureFolder();
    if (folder.isEmpty()) {
        const QString wanted = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/orvane/signatures");
        return {{}, translated("Orvane could not make the folder it keeps signature files in (%1).")
                        .arg(QDir::toNativeSeparators(wanted))};
    }
    SignatureCopies result;
    for (const auto &[source, copy] :
         {std::pair{picked.binary, &result.copies.binary}, std::pair{picked.container, &result.copies.container}}) {
        if (source.isEmpty())
            continue;
        const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
        // A file picked from the copies folder itself is its own target and needs no copying.
        if (!isSameFile(source, target)) {
            // The returned copies are empty even if the first file was already written; the caller
            // clears that one away.
            if (const QString error = copyWhole(source, target); !error.isEmpty())
                return {{}, error};
        }
        *copy = target;
    }
    return result;
}

void removeOtherCopies(const SignatureChoice &kept)
{
    const QString folder = signatureFolder();
    if (folder.isEmpty())
        return;
    // Hidden and system entries are listed too, which a plain file listing would leave out. An
    // empty part of `kept` matches no file, so a built-in choice empties the folder of its files.
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = file.absoluteFilePath();
        if (!isSameFile(path, kept.binary) && !isSameFile(path, kept.container))
            QFile::remove(path);
    }
}
