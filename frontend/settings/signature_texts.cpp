/*
 * Turns a signature set reported by the server into single lines of text, one each for the binary
 * part, the container part and the counts.
 */
#include "settings/signature_texts.h"

#include "text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("SignatureTexts", text);
}

// Where a part comes from: its file's name alone, since the whole path is
// the application's own folder.
QString origin(const std::string &file)
{
    // An empty path means the built-in part; "/data/DROID_SignatureFile_V125.xml" gives
    // "DROID_SignatureFile_V125.xml".
    return file.empty() ? translated("built in") : QFileInfo(readableText(file)).fileName();
}

} // namespace

QString binarySignaturesText(const orvane::v1::SignatureSet &set)
{
    // Both values go into one arg() call, which replaces them in a single pass, so a "%2" inside
    // the release text would stay as it is.
    return translated("Binary signatures %1 (%2)").arg(readableText(set.binary_release()), origin(set.signature_file()));
}

QString containerSignaturesText(const orvane::v1::SignatureSet &set)
{
    return translated("Container signatures %1 (%2)")
        .arg(readableText(set.container_release()), origin(set.container_signature_file()));
}

QString signatureCountsText(const orvane::v1::SignatureSet &set)
{
    // The default locale groups the digits: 1234 becomes "1,234" in US English.
    const QLocale locale;
    return translated("%1 formats, %2 signatures, %3 container signatures")
        .arg(locale.toString(set.formats()), locale.toString(set.signatures()),
             locale.toString(set.container_signatures()));
}
