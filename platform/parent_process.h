// Ties a process's life to the process that started it.
#ifndef ORVANE_PLATFORM_PARENT_PROCESS_H_
#define ORVANE_PLATFORM_PARENT_PROCESS_H_

#include "base/status.h"

namespace orvane::platform {

// Arranges for this process to receive SIGTERM (whose default action ends it)
// as soon as `parent`, the process that started it, ends in any way, a signal
// or a crash included. Fails when `parent` is not this process's parent,
// which is how a parent that ended before the arrangement shows: "process N is
// not this process's parent (it may have ended already)".
// On Linux the arrangement belongs to the calling thread and watches the
// parent's thread that started this process: call it from a thread that lives
// as long as the process, and start this process from such a thread too.
Status EndWithParent(int parent);

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_PARENT_PROCESS_H_
