// orvaneServer: holds the records of one working session in memory and serves
// them to the desktop application over gRPC on the loopback interface.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "identification/builder/signature_files.h"
#include "jobs/job.h"
#include "jobs/sondrel_action.h"
#include "platform/environment.h"
#include "platform/log_line.h"
#include "platform/parent_process.h"
#include "server/caller_check.h"
#include "server/command_line.h"
#include "server/run.h"
#include "server/signature_sets.h"

int main(int argc, char** argv) {
  // Taken out of the environment before any thread starts, and out of
  // reach of any program the server might start.
  orvane::CommandLine line =
      orvane::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                               orvane::platform::TakeEnvironmentVariable(orvane::kTokenVariable));
  if (line.exitText) {
    (void)!write(STDERR_FILENO, line.exitText->data(), line.exitText->size());
    return line.exitStatus;
  }
  // A server whose application has gone would hold the user's records where
  // no window can reach them, and its port and token with them.
  if (line.parentPid) {
    if (orvane::Status tied = orvane::platform::EndWithParent(*line.parentPid); !tied.ok()) {
      orvane::platform::LogLine(tied.message());
      return 1;
    }
  }
  // A write past the process's file-size limit must fail the commit that made
  // it with "File too large", not kill the server holding the user's work.
  signal(SIGXFSZ, SIG_IGN);
  // Records arrive by the hundred thousand during an ingest; growing the heap in
  // larger steps spares a system call for every few pages.
  mallopt(M_TOP_PAD, 64 << 20);
  orvane::CallerCheck callers = line.token ? orvane::CallerCheck(std::move(*line.token))
                                             : orvane::CallerCheck();
  const unsigned threads = line.threads ? static_cast<unsigned>(*line.threads)
                                        : std::max(1u, std::thread::hardware_concurrency());
  // Signature files are loaded once, before the server listens: a file that
  // cannot be loaded stops the start with its reason rather than failing
  // every identification job later.
  orvane::ActionFactory identification = orvane::NewSondrelAction;
  orvane::ActionFactory archive_identification = orvane::NewSondrelArchiveAction;
  std::optional<orvane::v1::SignatureSet> signatures;
  const orvane::identification::SignatureFiles files{line.signatureFile.value_or(""),
                                                     line.containerSignatureFile.value_or("")};
  if (!files.builtin()) {
    orvane::Result<orvane::identification::LoadedSignatures> loaded =
        orvane::identification::LoadSignatureFiles(files);
    if (!loaded.ok()) {
      orvane::platform::LogLine("signature files: " + loaded.message());
      return 1;
    }
    for (const std::string& warning : loaded.value().warnings) {
      orvane::platform::LogLine("signature files: warning: " + warning);
    }
    signatures = orvane::DescribeSignatureSet(files, loaded.value().set, loaded.value().warnings);
    orvane::platform::LogLine("signatures: " +
                              orvane::identification::DescribeRelease(loaded.value().set));
    auto set = std::make_shared<const orvane::identification::SignatureSet>(
        std::move(loaded.value().set));
    identification = orvane::SondrelActionWith(set, false);
    archive_identification = orvane::SondrelActionWith(set, true);
  }
  const int status = orvane::RunServer(
      line.port, std::move(callers),
      [threads, identification, archive_identification](
          const std::string& action, const std::string& filter, orvane::Store& store,
          orvane::TaskProgress* progress, const orvane::JobScope& scope) {
        return orvane::Job(action, filter, store, identification, archive_identification, progress,
                           threads, scope);
      },
      threads, line.workspace, std::move(signatures));
  // Background tasks are abandoned with the process: leave without running
  // static destructors under their feet.
  std::_Exit(status);
}
