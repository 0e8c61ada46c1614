// Copying one file's contents and times.

#ifndef ORVANE_PLATFORM_FILE_COPY_H_
#define ORVANE_PLATFORM_FILE_COPY_H_

#include <optional>
#include <string>

#include "platform/platform_error.h"

namespace orvane::platform {

// Copies the regular file `source` (a symbolic link is followed) to
// `destination`, created or replaced, with the copying done by the kernel
// where it can. Then gives the copy the source's access and modification
// times, to the nanosecond.
//
// A source that is not a regular file is refused, and so is a destination
// that is the source itself (which replacing would destroy). When the copy
// fails part way (e.g. "No space left on device"), the error is returned and a
// regular destination file is removed, so no partial copy is left behind.
// Errors name the operation and path: "open <source>: ...",
// "copy <source> to <destination>: ...", "set times <destination>: ...".
// Thread-safe.
Status CopyFile(const std::string& source,
                                                    const std::string& destination);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_FILE_COPY_H_
