#include "platform/parent_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform_error.h"

namespace orvane::platform {

Status EndWithParent(int parent) {
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return ErrnoError("prctl PR_SET_PDEATHSIG", "", errno);
  // A parent that ended before the call above sent no signal and never will:
  // this process has been handed to another one by then.
  if (getppid() != parent) {
    return Status::Error("process " + std::to_string(parent) +
                         " is not this process's parent (it may have ended already)");
  }
  return Status();
}

}  // namespace orvane::platform
