// The PRONOM signature files the user chose last, kept in the application's
// settings beside the recent workspaces: the servers of the next start
// identify with them.
#ifndef ORVANE_FRONTEND_SETTINGS_REMEMBERED_SIGNATURES_H
#define ORVANE_FRONTEND_SETTINGS_REMEMBERED_SIGNATURES_H

#include "server_launch.h"

// The built-in set until a choice has been remembered.
SignatureChoice rememberedSignatures();

void rememberSignatures(const SignatureChoice &choice);

#endif
