// Running a test's check without root: root reads and writes every file, so a
// permission fault can only be shown by a user without it. Test-only.

#ifndef ORVANE_PLATFORM_UNPRIVILEGED_H_
#define ORVANE_PLATFORM_UNPRIVILEGED_H_

#include <functional>
#include <string>

namespace orvane::platform {

// Makes the calling process the user "nobody", without supplementary groups,
// when it runs as root; true when it is not root (any more). Makes only
// async-signal-safe calls, so the child of a threaded process may call it
// between fork and exec.
bool DropRoot();

// Runs `check` in a child process that has dropped root (as the current user
// when that is not root) and reports every failure of its expectations in
// the calling test, at the check's file and line. When run as root, `dir` and
// everything in it are first handed to nobody, so that the check may create
// files there and change their modes; removing them afterwards is left to
// the caller, as root. The folders above `dir` must let nobody through, as
// /tmp does for a TestTempDir.
void RunUnprivileged(const std::string& dir, const std::function<void()>& check);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_UNPRIVILEGED_H_
