// orvane-identify's line of progress on a terminal: how many files the walk
// found, then how many are identified and how fast. A run over a large
// collection otherwise says nothing for minutes; a script that redirects
// standard error must still see only error lines there, so the line is drawn
// only where a person is watching.
#ifndef ORVANE_IDENTIFICATION_PROGRESS_LINE_H_
#define ORVANE_IDENTIFICATION_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane::identification {

// "12,345": counts on the line are read at a glance.
std::string GroupThousands(uint64_t n);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws on `fd` only when `active`. `shares_terminal` says that results
  // go to the same terminal, so the line is erased before each of them and
  // never mixed into them.
  ProgressLine(int fd, bool active, bool shares_terminal);

  // Whether fd is a terminal (and so a person watches it), and whether
  // standard output is that same terminal.
  static bool IsTerminal(int fd);
  static bool SameTerminal(int a, int b);

  // The walk found one more file.
  void Found();
  // Identification begins over `total` files.
  void StartIdentifying(uint64_t total);
  // One more file is done.
  void Identified();

  // Call before writing anything else on the terminal; the line is drawn
  // again by the next Identified.
  void Erase();
  // Leaves the line standing with the final figures.
  void Finish();

  bool active() const { return active_; }
  bool shares_terminal() const { return shares_terminal_; }

 private:
  std::string Text(Clock::time_point now) const;
  void DrawIfDue();
  void Draw(Clock::time_point now);
  void Put(const std::string& bytes);

  int fd_;
  bool active_;
  bool shares_terminal_;
  bool identifying_ = false;
  bool drawn_ = false;
  bool erased_ = false;
  uint64_t found_ = 0;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  Clock::time_point started_{};
  Clock::time_point last_draw_{};
};

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_PROGRESS_LINE_H_
