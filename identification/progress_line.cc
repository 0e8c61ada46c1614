#include "identification/progress_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvane::identification {
namespace {

// Ten redraws a second read as live without costing the run anything.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Carriage return, then erase to the end of the line.
constexpr char kClear[] = "\r\033[K";

}  // namespace

std::string GroupThousands(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, first);
  for (size_t i = first; i < digits.size(); i += 3) {
    out.push_back(',');
    out.append(digits, i, 3);
  }
  return out;
}

ProgressLine::ProgressLine(int fd, bool active, bool shares_terminal)
    : fd_(fd), active_(active), shares_terminal_(active && shares_terminal) {}

bool ProgressLine::IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool ProgressLine::SameTerminal(int a, int b) {
  struct stat sa, sb;
  if (!IsTerminal(a) || !IsTerminal(b)) return false;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_rdev == sb.st_rdev;
}

void ProgressLine::Found() {
  ++found_;
  DrawIfDue();
}

void ProgressLine::StartIdentifying(uint64_t total) {
  identifying_ = true;
  total_ = total;
  started_ = Clock::now();
  if (active_) Draw(started_);
}

void ProgressLine::Identified() {
  ++done_;
  // A line erased for a result comes back at once, or it would flicker out
  // of sight between the results of fast files.
  if (erased_) {
    erased_ = false;
    Draw(Clock::now());
    return;
  }
  DrawIfDue();
}

void ProgressLine::Erase() {
  if (!active_ || !drawn_) return;
  Put(kClear);
  drawn_ = false;
  erased_ = true;
}

void ProgressLine::Finish() {
  if (!active_) return;
  Draw(Clock::now());
  Put("\n");
  drawn_ = false;
  erased_ = false;
}

std::string ProgressLine::Text(Clock::time_point now) const {
  if (!identifying_) return "found " + GroupThousands(found_) + " files";
  std::string text = "identified " + GroupThousands(done_) + " of " + GroupThousands(total_) + " files";
  const double seconds = std::chrono::duration<double>(now - started_).count();
  if (seconds > 0.05) {
    text += ", " + GroupThousands(static_cast<uint64_t>(static_cast<double>(done_) / seconds + 0.5)) +
            " files/s";
  }
  return text;
}

void ProgressLine::DrawIfDue() {
  if (!active_) return;
  const Clock::time_point now = Clock::now();
  if (now - last_draw_ < kRedrawEvery) return;
  Draw(now);
}

void ProgressLine::Draw(Clock::time_point now) {
  last_draw_ = now;
  Put(kClear + Text(now));
  drawn_ = true;
}

void ProgressLine::Put(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A terminal that went away takes the line with it; the run goes on.
    if (n <= 0) {
      active_ = false;
      return;
    }
    at += static_cast<size_t>(n);
  }
}

}  // namespace orvane::identification
