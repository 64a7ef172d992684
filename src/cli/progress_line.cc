/*
 * Formats progress figures and draws them over one another on a single terminal line. Text and
 * ClosingText build the strings; Update, Clear and Close write them. The three share `width_`, the
 * length of the text now on the line: Update sets it, and Clear blanks that many columns and sets
 * it to 0. Whoever prints to the same terminal must call Clear first, or the output lands on the
 * drawn line.
 */
#include "cli/progress_line.h"

#include <array>
#include <cstdio>

#include "cli/cause_tally.h"

namespace btdx::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Divides by 1024 until the count is below 1024 or the units run out, so 1536 gives "1.5 KiB" and
// huge counts stay in TiB. Plain bytes have no decimals.
std::string ShownBytes(double count) {
  static constexpr std::array<const char*, 5> kUnits = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (count >= 1024 && unit + 1 < kUnits.size()) {
    count /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", count, kUnits[unit]);
  return text;
}

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" and not "0:60". From an hour on
// the hours are added: 3725 gives "1:02:05".
std::string Duration(double seconds) {
  const auto whole = static_cast<uint64_t>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60),
                  static_cast<unsigned long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& terminal, const Clock& clock, bool shown)
    : terminal_(terminal), clock_(clock), shown_(shown), start_(clock.Now()) {}

std::string ProgressLine::Text(const ProgressCounts& counts, std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(counts.bytesDone) / seconds : 0;
  // The counts are unsigned: with more done than the total, a plain subtraction would wrap to an
  // enormous time left.
  const uint64_t left = counts.bytesTotal > counts.bytesDone ? counts.bytesTotal - counts.bytesDone : 0;
  std::string text = std::to_string(counts.entriesDone) + "/" + std::to_string(counts.entriesTotal) +
                     " entries, " + ShownBytes(static_cast<double>(counts.bytesDone)) + " of " +
                     ShownBytes(static_cast<double>(counts.bytesTotal)) + ", ";
  // Nothing done yet, or no time passed, gives no rate to divide by. Otherwise 50 of 150 MiB in 10
  // s is 5 MiB/s, and the remaining 100 MiB take "0:20".
  if (rate <= 0) return text + "-/s, --:-- left";
  return text + ShownBytes(rate) + "/s, " + Duration(static_cast<double>(left) / rate) + " left";
}

void ProgressLine::Update(const ProgressCounts& counts) {
  if (!shown_) return;
  const Clock::TimePoint now = clock_.Now();
  // A call that comes too early is dropped, not kept for later. `drawnOnce_` lets the first call
  // through whatever the clock reads.
  if (drawnOnce_ && now - lastDrawn_ < kRedrawInterval) return;
  const std::string text = Text(counts, now - start_);
  // Blanks cover what is left of a longer line drawn before.
  const size_t cover = width_ > text.size() ? width_ - text.size() : 0;
  terminal_ << '\r' << text << std::string(cover, ' ');
  terminal_.flush();
  // Leaves out the blanks, which need no covering next time. The text is ASCII, so bytes equal
  // columns.
  width_ = text.size();
  lastDrawn_ = now;
  drawnOnce_ = true;
}

std::string ProgressLine::Bytes(uint64_t count) { return ShownBytes(static_cast<double>(count)); }

std::string ProgressLine::ClosingText(uint64_t files, uint64_t bytes, std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::string time = Duration(seconds);
  // Short runs show tenths, such as "0.5 s"; from a minute on the form is "1:15".
  if (seconds < 60) {
    char tenths[32];
    std::snprintf(tenths, sizeof tenths, "%.1f s", seconds);
    time = tenths;
  }
  return Counted(files) + (files == 1 ? " file, " : " files, ") + Bytes(bytes) + " in " + time;
}

void ProgressLine::Close(uint64_t files, uint64_t bytes, std::string_view more) {
  Clear();
  if (!shown_) return;
  terminal_ << ClosingText(files, bytes, clock_.Now() - start_) << more << '\n';
  terminal_.flush();
}

void ProgressLine::Clear() {
  // A width of 0 means the line is already gone, so repeated calls write nothing.
  if (!shown_ || width_ == 0) return;
  terminal_ << '\r' << std::string(width_, ' ') << '\r';
  terminal_.flush();
  width_ = 0;
}

}  // namespace btdx::cli
