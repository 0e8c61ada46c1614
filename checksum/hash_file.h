// Checksumming a file's contents.

#ifndef ORVANE_CHECKSUM_HASH_FILE_H_
#define ORVANE_CHECKSUM_HASH_FILE_H_

#include <span>
#include <string>
#include <vector>

#include "base/task_progress.h"
#include "checksum/digest.h"
#include "platform/platform_error.h"

namespace orvane::checksum {

// Resets `digest`, streams the contents of `path` through it in fixed-size
// blocks (memory does not grow with the file) and returns its HexSum(), or the
// error that stopped it ("open <path>: ...", "read <path>: ...", or
// "hash <path>: ..." if the checksum library failed).
// Symbolic links are followed. Every block read is added to `progress` (when
// given), and a cancelled `progress` stops the read at the next block with
// "cancelled". Uses `digest` without keeping it; as thread-safe as the digest
// passed in.
Result<std::string> HashFile(Digest& digest, const std::string& path,
                             TaskProgress* progress = nullptr);

// The same with several digests over one read of the file: the HexSum() of
// each, in the order given. Archivists often need two algorithms (one for
// older systems, one current), and reading a collection once instead of
// twice halves the time wherever the disk is the wait.
Result<std::vector<std::string>> HashFile(std::span<Digest* const> digests, const std::string& path,
                                          TaskProgress* progress = nullptr);

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_HASH_FILE_H_
