// How a benchmark stops at its first failed step: a figure timed over a job
// that failed, a wait that ran out or a comparison tool that broke would be
// printed as if it measured something.
#ifndef ORVANE_BENCH_BENCH_CHECKS_H_
#define ORVANE_BENCH_BENCH_CHECKS_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace orvane::bench {

// An error unless `wait_status` (as waitpid or std::system give it) tells of
// an exit with 0: "`<command>` exited with status 2", "`<command>` was
// killed by signal 9".
Status ExitStatusOf(std::string_view command, int wait_status);

// Runs `command` through the shell; an error unless it exits with 0.
Status RunCommand(const std::string& command);

// Prints "<program>: <message>" on standard error and answers 1, for main
// to return.
int Fail(const Status& failure);

}  // namespace orvane::bench

#endif  // ORVANE_BENCH_BENCH_CHECKS_H_
