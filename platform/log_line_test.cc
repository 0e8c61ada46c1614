/*
 * Checks the bytes LogLine puts on standard error by swapping descriptor 2 for a pipe around the
 * calls.
 */
#include "platform/log_line.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

// Runs `write_logs` with standard error sent into a pipe and returns what
// arrived there.
template <typename F>
std::string CaptureStderr(F write_logs) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  const int saved = dup(STDERR_FILENO);
  dup2(pipe_fds[1], STDERR_FILENO);
  close(pipe_fds[1]);
  // Nothing reads the pipe until this returns, so the output must fit in the pipe's buffer.
  write_logs();
  // Replaces the last write end, so the read loop below meets end of file instead of waiting.
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string captured;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) captured.append(buffer, n);
  close(pipe_fds[0]);
  return captured;
}

TEST(LogLine, WritesPrefixTextAndNewline) {
  const std::string captured = CaptureStderr([] {
    LogLine("server started");
    LogLine("");
  });
  // regex_match must cover the whole capture, so stray output fails too.
  EXPECT_TRUE(std::regex_match(
      captured, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d server started\n)"
                           R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \n)")))
      << captured;
}

}  // namespace
}  // namespace orvane::platform
