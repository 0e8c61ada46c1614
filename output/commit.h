// Commit: writing the output graph below the output location.
#ifndef ORVANE_OUTPUT_COMMIT_H_
#define ORVANE_OUTPUT_COMMIT_H_

#include <string>

#include "store/record.h"
#include "base/status.h"
#include "base/task_progress.h"
#include "store/store.h"

namespace orvane {

// Writes the output graph of `store` below the output location: the first
// ("orvane", "output_location") value of the output root, created with any
// missing parents ("output location has not been set" when there is none or
// it is empty). Directories and virtual directories become folders; files are
// copied from where they were ingested, with their permission bits (no
// setuid, setgid or sticky), times and holes; virtual files get the bytes
// virtualFileContents gives (an empty file when the store holds no contents
// for one). Records of other types are not written. Every destination is
// reached from the location without following a link, and nothing is ever
// replaced: a folder or file where anything already stands fails the commit
// naming that path (platform::OutputFolder). A location holding "bagit.txt"
// at its top (a file, a folder or a link) is a bag already: the commit fails
// before writing anything, "output location "PATH" holds a bag (bagit.txt):
// choose another output directory". A file copy that fails reads
// "error executing copy from %s to %s, got %s" (source, destination, the
// reason: "not a regular file: %s" for a device, FIFO or socket, "changed
// while being read: %s" when the source moved under the copy); a source path
// holding a NUL byte, "error creating source name %s, got the path holds a NUL
// byte" (the NUL shown as \x00).
//
// When the output root's ("orvane", "output_layout") field is "transfer"
// (transfer_layout.h), the records go below "objects/" in the location, or
// in a bag's payload folder, and "metadata/metadata.csv" and the checksum
// files are written beside it, built in the same pass as the plan; a bag's
// manifests list them with the payload. Another value of the field fails
// the commit before anything is written.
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
// hold up other calls. Each file is written under a temporary name and
// renamed into place when complete and flushed, and a bag's "bagit.txt" at
// the top is written last, so a commit cut short (a kill, a shutdown) leaves
// no truncated file under a final name and no bag that looks complete. The
// first error ends the commit; what was written stays, temporary files do
// not. The output graph is left as it is: emptying it is the caller's step.
//
// Every copy is verified before it takes its name: flushed, read back from
// the disk and compared with the record's stored checksum (StoredDigest), or
// with a SHA-256 of the source taken while copying when it has none. A
// mismatch fails the commit with "verification failed for PATH: the copy's
// <label> is <hex>, the source's is <hex>", leaving no file under that name.
// A bag's bag-info.txt and tag manifests are built after everything else but
// the declaration is written, from what was written: Payload-Oxum counts the
// bytes read back below the payload folder.
//
// Progress, when `progress` is given, counts the bytes of the files copied
// against their total; a cancel stops the commit before the next entry or
// within a large file's copy, with "cancelled". A commit that succeeds sets
// its summary, "N files written and verified against their sources".
//
// Folders and files go in batches: a batch's folders are made, its files
// copied under temporary names (up to `copies` at once), and then, while the
// next batch is copied, flushed together, read back and named in plan order.
// The outcome is that of one at a time: the first failure in plan order is
// the one reported, with everything before it written; beyond it there may
// stand only files that were under way (whole, never half-written) and empty
// folders of its batch or the next.
Status Commit(Store& store, TaskProgress* progress = nullptr, unsigned copies = 1);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_COMMIT_H_
