// The application's own copies of the PRONOM signature files the user chose,
// under their published names in $XDG_DATA_HOME/orvane/signatures: the
// servers load the copies, so a download moved or deleted afterwards changes
// nothing.
#ifndef ORVANE_FRONTEND_SETTINGS_SIGNATURE_COPIES_H
#define ORVANE_FRONTEND_SETTINGS_SIGNATURE_COPIES_H

#include "server_launch.h"

#include <QString>
#include <QStringList>

#include <optional>

// dataFolder("signatures"); empty when it cannot be made.
QString signatureFolder();

// The picked files, each as the part of a set its published name says: a
// container-signature-*.xml is the container file, any other the binary one.
// Nothing when none was picked, or two of one part.
std::optional<SignatureChoice> sortSignatureFiles(const QStringList &paths);

// `current` with each part `picked` names taken from there.
SignatureChoice withParts(const SignatureChoice &current, const SignatureChoice &picked);

// What copying gave: the copies of the picked files, or why there are none.
struct SignatureCopies
{
    SignatureChoice copies;
    QString error;
};

// Copies each file `picked` names into signatureFolder() under its own name,
// whole or not at all, replacing a copy of the same name; a file already
// there is left as it is.
SignatureCopies copySignatureFiles(const SignatureChoice &picked);

// Removes the files of signatureFolder() that `kept` does not name: copies
// chosen before, and pieces of a copy cut short.
void removeOtherCopies(const SignatureChoice &kept);

#endif
