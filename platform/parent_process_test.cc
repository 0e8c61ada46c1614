#include "platform/parent_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

// Runs `body` in a child process, so that what it arranges stays out of the
// test process, and answers the child's exit status (-1 when a signal ended it).
template <typename Body>
int inChild(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EndWithParent, AcceptsTheRealParent) {
  const pid_t self = getpid();
  EXPECT_EQ(inChild([self] { return EndWithParent(self).ok() ? 0 : 1; }), 0);
}

TEST(EndWithParent, RefusesAProcessThatIsNotTheParent) {
  const pid_t self = getpid();
  EXPECT_EQ(inChild([self] {
              const Status status = EndWithParent(self + 1);
              return status.message() == "process " + std::to_string(self + 1) +
                                             " is not this process's parent (it may have "
                                             "ended already)"
                         ? 0
                         : 1;
            }),
            0);
}

// The signal itself: a child of a child, whose parent then ends.
TEST(EndWithParent, TheEndOfTheParentEndsTheChild) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t middle = fork();
  if (middle == 0) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
      if (!EndWithParent(parent).ok()) _exit(1);
      char ready = 'r';
      (void)!write(pipeFds[1], &ready, 1);
      pause();
      _exit(0);
    }
    pause();  // until the test ends it
    _exit(0);
  }
  close(pipeFds[1]);
  char ready = 0;
  ASSERT_EQ(read(pipeFds[0], &ready, 1), 1) << "the grandchild made its arrangement";
  ASSERT_EQ(kill(middle, SIGKILL), 0);
  waitpid(middle, nullptr, 0);
  // The grandchild holds the last write end of the pipe: it closes when the
  // grandchild ends. Bounded, so that a grandchild that lives on fails the test.
  pollfd end{pipeFds[0], POLLIN, 0};
  ASSERT_EQ(poll(&end, 1, 30000), 1) << "the grandchild outlived its parent";
  EXPECT_EQ(read(pipeFds[0], &ready, 1), 0);
  close(pipeFds[0]);
}

}  // namespace
}  // namespace orvane::platform
