/*
 * Formats a step's progress and redraws it in place on a terminal line. A background thread and
 * the caller both draw, taking turns under one mutex that also guards the current step. Each
 * step's progress object must outlive its turn, until the next Step or Finish has returned.
 */
#include "tools/make_progress.h"

#include <chrono>

#include "identification/progress_line.h"

namespace orvane {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Carriage return, then erase to the end of the line.
constexpr char kClear[] = "\r\033[K";

std::string mebibytes(int64_t bytes) {
  return identification::GroupThousands(static_cast<uint64_t>(std::max<int64_t>(bytes, 0) >> 20));
}

}  // namespace

std::string MakeProgressText(std::string_view step, const TaskProgress::Snapshot& progress) {
  std::string text(step);
  // Before the step says what it counts.
  if (progress.unit.empty()) return text;
  text += ": ";
  if (progress.unit == "bytes") {
    text += mebibytes(progress.done);
    if (progress.total) {
      text += " of " + mebibytes(*progress.total) + " MiB";
      if (*progress.total > 0) {
        // The check above prevents a division by zero, and the cap holds the figure at 100 when
        // more is done than the total foresaw.
        text += " (" + std::to_string(std::min<int64_t>(100, progress.done * 100 / *progress.total)) + "%)";
      }
    } else {
      text += " MiB";
    }
  } else {
    text += identification::GroupThousands(static_cast<uint64_t>(std::max<int64_t>(progress.done, 0)));
    if (progress.total) text += " of " + identification::GroupThousands(static_cast<uint64_t>(*progress.total));
    text += " entries";
  }
  return text;
}

// The thread starts here, so drawer_ must stay the last member: Run uses the others at once.
MakeProgressLine::MakeProgressLine(std::FILE* out) : out_(out), drawer_([this] { Run(); }) {}

MakeProgressLine::~MakeProgressLine() { Finish(); }

void MakeProgressLine::Step(std::string_view step, const TaskProgress* progress) {
  std::lock_guard<std::mutex> lock(mu_);
  if (progress_ != nullptr) {
    Draw();
    std::fputc('\n', out_);
  }
  step_ = step;
  progress_ = progress;
  Draw();
}

void MakeProgressLine::Finish() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The destructor calls Finish again, and joining a second time would throw.
    if (done_) return;
    done_ = true;
    if (progress_ != nullptr) {
      Draw();
      std::fputc('\n', out_);
      std::fflush(out_);
    }
  }
  // The lock is released by now, since Run needs it to wake, see done_ and return.
  wake_.notify_all();
  drawer_.join();
}

void MakeProgressLine::Draw() {
  if (progress_ == nullptr) return;
  std::fputs(kClear, out_);
  std::fputs(MakeProgressText(step_, progress_->Read()).c_str(), out_);
  std::fflush(out_);
}

void MakeProgressLine::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!done_) {
    wake_.wait_for(lock, kRedrawEvery, [this] { return done_; });
    if (!done_) Draw();
  }
}

}  // namespace orvane
