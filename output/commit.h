// Commit: writing the output graph below the output location, the on-disk name
// of a record, and the copy of one file.
#ifndef ORVANE_OUTPUT_COMMIT_H_
#define ORVANE_OUTPUT_COMMIT_H_

#include <string>

#include "store/record.h"
#include "base/status.h"
#include "store/store.h"

namespace orvane {

// Copies the regular file `source` to `destination`, replacing an existing
// file, and gives the copy the source's modification and access times.
// Errors:
//   "error creating destination name %s, got %s" / "error creating source
//   name %s, got %s" when that path holds a NUL byte, which the system's
//   calls would silently cut short (the NUL is shown as \x00);
//   "error executing copy from %s to %s, got %s" (source, destination, the
//   system's text) when the copy itself fails.
// Thread-safe.
Status Copy(const std::string& destination, const std::string& source);

// Writes the output graph of `store` below the output location: the first
// ("orvane", "output_location") value of the output root, created with any
// missing parents ("output location has not been set" when there is none or
// it is empty). Directories and virtual directories become folders, each of
// which must not exist yet (the file system's error otherwise); files are
// copied with Copy; virtual files are created or replaced with the bytes
// virtualFileContents gives (an empty file when the store holds no contents
// for one). Records of other types are not written.
//
// Before anything is written the whole graph is checked under the store lock,
// and the commit fails, naming the record and writing nothing, when a record
// would land anywhere but the folder it is arranged in: an output name that
// is empty, "." or "..", or holds "/" or a NUL byte; two records of one
// folder with the same output name (the second would silently replace the
// first); a record whose parent in the output graph is not a folder. Virtual
// contents are produced in that pass too, so a manifest that cannot be built
// also fails the commit before anything is written.
//
// The writing itself runs without the store lock, so a long commit does not
// hold up other calls. The first error ends it; what was written stays. The
// output graph is left as it is: emptying it is the caller's step.
Status Commit(Store& store);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_COMMIT_H_
