// orvane-bag make's line of progress on a terminal: the step under way and
// how far it is. A bag of a large collection otherwise says nothing for
// minutes; where no person watches (standard error redirected), nothing is
// drawn.
#ifndef ORVANE_TOOLS_MAKE_PROGRESS_H_
#define ORVANE_TOOLS_MAKE_PROGRESS_H_

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/task_progress.h"

namespace orvane {

// "checksums: 1,024 of 4,096 MiB (25%)", "adding: 12,345 entries"; the
// step alone before it says what it counts.
std::string MakeProgressText(std::string_view step, const TaskProgress::Snapshot& progress);

// Redraws the line on `out` ten times a second from its own thread while a
// step runs. Not thread-safe: one caller tells it of steps and ends it.
class MakeProgressLine {
 public:
  explicit MakeProgressLine(std::FILE* out);
  ~MakeProgressLine();
  MakeProgressLine(const MakeProgressLine&) = delete;
  MakeProgressLine& operator=(const MakeProgressLine&) = delete;

  // A new step; the last one's line stays, with its final figures.
  void Step(std::string_view step, const TaskProgress* progress);
  // Leaves the last line standing and stops drawing.
  void Finish();

 private:
  void Draw();
  void Run();

  std::FILE* const out_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::string step_;                     // guarded by mu_
  const TaskProgress* progress_ = nullptr;  // guarded by mu_
  bool done_ = false;                    // guarded by mu_
  std::thread drawer_;
};

}  // namespace orvane

#endif  // ORVANE_TOOLS_MAKE_PROGRESS_H_
