// What the contract says of PRONOM signature sets: the one the jobs use, and
// files a client wants checked before it starts a server with them.
#ifndef ORVANE_SERVER_SIGNATURE_SETS_H_
#define ORVANE_SERVER_SIGNATURE_SETS_H_

#include "identification/builder/signature_files.h"
#include "identification/signature_set.h"
#include "orvane/v1/orvane.pb.h"

namespace orvane {

// The set as GetSignatureSet and CheckSignatureFiles answer it.
v1::SignatureSet DescribeSignatureSet(const identification::SignatureFiles& files,
                                      const identification::SignatureSet& set,
                                      const identification::LoadWarnings& warnings);

// The built-in set's description; an empty one when the set cannot be read.
v1::SignatureSet DescribeBuiltinSignatureSet();

// Loads `files` over the built-in set as a server started with them would,
// and answers what they hold or why they are refused.
v1::CheckSignatureFilesResponse CheckSignatureFiles(const identification::SignatureFiles& files);

}  // namespace orvane

#endif  // ORVANE_SERVER_SIGNATURE_SETS_H_
