// Creating directories, and asking about them.

#ifndef ORVANE_PLATFORM_DIRECTORIES_H_
#define ORVANE_PLATFORM_DIRECTORIES_H_

#include <cstdio>
#include <optional>
#include <string>

#include "platform/platform_error.h"

namespace orvane::platform {

// Creates the one directory `path` (permissions 0777 less the umask). Its
// parent must exist and `path` must not: "mkdir <path>: File exists" otherwise.
// Thread-safe.
Status MakeDirectory(const std::string& path);

// Creates `path` and any missing parents, like `mkdir -p`. Directories that
// already exist (or symbolic links to them) are fine; anything else in the
// way is an error naming that element: "mkdir <prefix>: File exists".
// Thread-safe, also against another thread or process creating the same
// directories.
Status MakeDirectories(const std::string& path);

// Whether `path` is absent, or a folder holding nothing (a link to one
// counts); false for a file or a folder that holds anything. Failures:
// "open <path>: <reason>", "read <path>: <reason>".
Result<bool> AbsentOrEmptyFolder(const std::string& path);

// Whether the stream is a terminal, so that a person watches it.
bool IsTerminal(std::FILE* stream);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_DIRECTORIES_H_
