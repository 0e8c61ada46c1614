// orvaneServer: holds the records of one working session in memory and serves
// them to the desktop application over gRPC on the loopback interface.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "server/command_line.h"
#include "server/run.h"
#include "jobs/sondrel_action.h"

int main(int argc, char** argv) {
  orvane::CommandLine line =
      orvane::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.exitText) {
    (void)!write(STDERR_FILENO, line.exitText->data(), line.exitText->size());
    return line.exitStatus;
  }
  // A write past the process's file-size limit must fail the commit that made
  // it with "File too large", not kill the server holding the user's work.
  signal(SIGXFSZ, SIG_IGN);
  // Records arrive by the hundred thousand during an ingest; growing the heap in
  // larger steps spares a system call for every few pages.
  mallopt(M_TOP_PAD, 64 << 20);
  const int status = orvane::RunServer(line.port, [](const std::string& action,
                                                     const std::string& filter,
                                                     orvane::Store& store) {
    return orvane::Job(action, filter, store, orvane::NewSondrelAction,
                       orvane::NewSondrelArchiveAction);
  });
  // Background tasks are abandoned with the process: leave without running
  // static destructors under their feet.
  std::_Exit(status);
}
