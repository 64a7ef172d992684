// One line on a terminal that shows how far a long task has come: entries
// and bytes done of the total, the rate and the time left. It is redrawn in
// place at most ten times a second and cleared before anything else is
// printed and at the end; where there is no terminal, nothing is drawn.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/clock.h"

namespace btdx::cli {

struct ProgressCounts {
  uint64_t entriesDone = 0, entriesTotal = 0;
  uint64_t bytesDone = 0, bytesTotal = 0;
};

class ProgressLine {
 public:
  // Counts the time from now. Draws only when `shown`.
  ProgressLine(std::ostream& terminal, const Clock& clock, bool shown);

  // Draws the line with these counts, unless it was drawn less than a
  // tenth of a second ago.
  void Update(const ProgressCounts& counts);
  // Takes the line off the terminal; a later Update draws it again.
  void Clear();
  // Takes the line off the terminal and, where it is drawn, leaves one that
  // stays: how much was done and in what time, then `more`.
  void Close(uint64_t files, uint64_t bytes, std::string_view more = {});

  // The line's text for these counts after `elapsed` of work.
  static std::string Text(const ProgressCounts& counts, std::chrono::nanoseconds elapsed);
  // The closing line's: "3,205 files, 285.8 MiB in 0.5 s".
  static std::string ClosingText(uint64_t files, uint64_t bytes, std::chrono::nanoseconds elapsed);
  // A count of bytes as the lines show it: "285.8 MiB".
  static std::string Bytes(uint64_t count);

 private:
  std::ostream& terminal_;
  const Clock& clock_;
  bool shown_;
  Clock::TimePoint start_;
  Clock::TimePoint lastDrawn_{};
  bool drawnOnce_ = false;
  size_t width_ = 0;  // of the line on the terminal; 0 when none is there
};

}  // namespace btdx::cli
