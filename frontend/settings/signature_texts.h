// Plain words for a PRONOM signature set, for people who have never opened a
// signature file: which release of each part, and whether it is built in or
// from which file.
#ifndef ORVANE_FRONTEND_SETTINGS_SIGNATURE_TEXTS_H
#define ORVANE_FRONTEND_SETTINGS_SIGNATURE_TEXTS_H

#include "orvane/v1/orvane.pb.h"

#include <QString>

// "Binary signatures V122 (built in)", or with the file's name in place of
// "built in": "Binary signatures V125 (DROID_SignatureFile_V125.xml)".
QString binarySignaturesText(const orvane::v1::SignatureSet &set);

// "Container signatures 2026-01-19 (built in)", or with the file's name.
QString containerSignaturesText(const orvane::v1::SignatureSet &set);

// "1,613 formats, 2,119 signatures, 313 container signatures".
QString signatureCountsText(const orvane::v1::SignatureSet &set);

#endif
