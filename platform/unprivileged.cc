/*
 * Forks a child that gives up root, runs the check there and sends its failures back through a
 * pipe, and the parent raises them again as its own. FailuresOf catches the failures and encodes
 * them with PutField, WriteAll sends the bytes, and RunUnprivileged decodes them with TakeField.
 * The parent reads to the end of the pipe, then collects the exit status, which tells a failed
 * drop of root from another bad end.
 */
#include "platform/unprivileged.h"

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

constexpr uid_t kNobody = 65534;
// The child's exit code when it could not drop root.
constexpr int kCannotDropRoot = 126;

// Returns void because ASSERT_EQ needs it; lchown changes a link itself, not the file it points
// to.
void HandToNobody(const std::string& dir) {
  namespace fs = std::filesystem;
  ASSERT_EQ(lchown(dir.c_str(), kNobody, kNobody), 0) << "chown " << dir << ": " << std::strerror(errno);
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << "chown " << path << ": " << std::strerror(errno);
  }
  ASSERT_FALSE(error) << "walk " << dir << ": " << error.message();
}

// The child's failures travel to the parent as fields, each its length in
// decimal, a colon and its bytes: file, line and message per failure.
void PutField(std::string_view field, std::string* out) {
  *out += std::to_string(field.size());
  *out += ':';
  *out += field;
}

// From "3:abc4:" it takes "abc" and leaves "4:"; a further call returns false and leaves the input
// as it was.
bool TakeField(std::string_view* in, std::string* field) {
  const size_t colon = in->find(':');
  if (colon == std::string_view::npos) return false;
  size_t size = 0;
  for (char c : in->substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + static_cast<size_t>(c - '0');
  }
  if (in->size() - colon - 1 < size) return false;
  *field = std::string(in->substr(colon + 1, size));
  in->remove_prefix(colon + 1 + size);
  return true;
}

// Runs in the child: the check's failures, encoded.
std::string FailuresOf(const std::function<void()>& check) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Must run while the reporter exists, since only then do failures go to results instead of the
    // child's own report.
    check();
  }
  std::string encoded;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    PutField(result.file_name() != nullptr ? result.file_name() : "", &encoded);
    PutField(std::to_string(result.line_number()), &encoded);
    PutField(result.message(), &encoded);
  }
  return encoded;
}

void WriteAll(int fd, std::string_view bytes) {
  // A pipe may take fewer bytes than offered, so the rest is sent in further rounds.
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

bool DropRoot() {
  if (geteuid() != 0) return true;
  // The user goes last: setgroups and setgid need the root rights that setuid gives up.
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

void RunUnprivileged(const std::string& dir, const std::function<void()>& check) {
  if (geteuid() == 0) {
    HandToNobody(dir);
    // An ASSERT in a helper returns only from that helper, so its failure is looked up here.
    if (::testing::Test::HasFatalFailure()) return;
  }
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0) << std::strerror(errno);
  // Whatever is buffered would otherwise be written twice, once by each.
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0) << "fork: " << std::strerror(errno);
  if (pid == 0) {
    close(pipe_fds[0]);
    if (!DropRoot()) _exit(kCannotDropRoot);
    WriteAll(pipe_fds[1], FailuresOf(check));
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors copied from the parent.
    _exit(0);
  }
  // With this end left open here, read would never see the end of the pipe.
  close(pipe_fds[1]);
  std::string report;
  char buffer[4096];
  // Reading comes before waitpid: a report larger than the pipe holds would block the child, and
  // both would wait forever.
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  std::string_view in = report;
  std::string file, line, message;
  while (TakeField(&in, &file) && TakeField(&in, &line) && TakeField(&in, &message)) {
    ADD_FAILURE_AT(file.c_str(), std::atoi(line.c_str())) << message;
  }
  if (!in.empty()) ADD_FAILURE() << "the unprivileged check's report was cut short";
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDropRoot) {
    ADD_FAILURE() << "the unprivileged check could not drop root";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the unprivileged check ended abnormally (wait status " << status << ")";
  }
}

}  // namespace orvane::platform
