/*
 * Stores the two chosen paths under separate settings keys; a key that is not there reads back as
 * an empty path, which stands for the built-in part.
 */
#include "settings/remembered_signatures.h"

#include "app_settings.h"

namespace {

const QString binaryKey = QStringLiteral("signatures/binary");
const QString containerKey = QStringLiteral("signatures/container");

} // namespace

SignatureChoice rememberedSignatures()
{
    const AppSettings stored;
    return SignatureChoice{stored.value(binaryKey).toString(), stored.value(containerKey).toString()};
}

// Brings both keys in line with `choice`: with a binary path and an empty container path, the
// first is stored and the second removed.
void rememberSignatures(const SignatureChoice &choice)
{
    AppSettings stored;
    // A part left built in leaves no key behind.
    for (const auto &[key, path] : {std::pair{binaryKey, choice.binary}, std::pair{containerKey, choice.container}}) {
        if (path.isEmpty())
            stored.remove(key);
        else
            stored.setValue(key, path);
    }
}
