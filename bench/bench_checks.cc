/*
 * Turns the outcome of a shell command into a Status, and a failed Status into a message on
 * standard error and exit code 1.
 */
#include "bench/bench_checks.h"

#include <errno.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace orvane::bench {

Status ExitStatusOf(std::string_view command, int wait_status) {
  std::string quoted = "`";
  quoted += command;
  quoted += '`';
  // Must come before the macros: -1 is std::system's own failure, not a wait status to take apart.
  if (wait_status == -1) return Status::Error(quoted + " could not be started");
  if (WIFSIGNALED(wait_status)) {
    return Status::Error(quoted + " was killed by signal " + std::to_string(WTERMSIG(wait_status)));
  }
  if (!WIFEXITED(wait_status)) return Status::Error(quoted + " did not exit");
  const int code = WEXITSTATUS(wait_status);
  // 127 is what the shell, and a child whose exec failed, exit with.
  if (code == 127) return Status::Error(quoted + " exited with status 127: not found or not runnable");
  if (code != 0) return Status::Error(quoted + " exited with status " + std::to_string(code));
  return Status();
}

Status RunCommand(const std::string& command) {
  return ExitStatusOf(command, std::system(command.c_str()));
}

int Fail(const Status& failure) {
  // Flushed first so that figures already printed appear before the error when both streams go to
  // one place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, failure.message().c_str());
  return 1;
}

}  // namespace orvane::bench
