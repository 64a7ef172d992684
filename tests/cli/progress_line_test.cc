/*
 * Compares the progress line's output byte for byte, with a string stream in place of the
 * terminal. The texts are first checked alone for given counts and elapsed times, then drawing,
 * clearing and closing through the stream. The stream keeps everything written, so each
 * expectation is the sum of the steps so far. Tests move the clock by hand between calls, so none
 * has to wait.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace btdx::cli {
namespace {

using namespace std::chrono_literals;

class FakeClock final : public Clock {
 public:
  TimePoint Now() const override { return now; }
  TimePoint now{};
};

constexpr ProgressCounts kHalfway{5, 10, 512 << 20, 1 << 30};

TEST(ProgressLineTest, TextShowsCountsRateAndTimeLeft) {
  EXPECT_EQ(ProgressLine::Text(kHalfway, 2s),
            "5/10 entries, 512.0 MiB of 1.0 GiB, 256.0 MiB/s, 0:02 left");
  EXPECT_EQ(ProgressLine::Text({0, 3, 0, 100}, 0s), "0/3 entries, 0 B of 100 B, -/s, --:-- left");
  // 7,200 MiB remain at 1 MiB/s, which makes 7,200 s or 2:00:00.
  EXPECT_EQ(ProgressLine::Text({1, 2, 1 << 20, (1 << 20) + 3600ull * 2 * (1 << 20)}, 1s),
            "1/2 entries, 1.0 MiB of 7.0 GiB, 1.0 MiB/s, 2:00:00 left");
}

TEST(ProgressLineTest, RedrawnInPlaceAtMostTenTimesASecondAndClearedAtTheEnd) {
  std::ostringstream terminal;
  FakeClock clock;
  ProgressLine line(terminal, clock, true);
  line.Update({0, 10, 0, 100});
  const std::string first = "\r0/10 entries, 0 B of 100 B, -/s, --:-- left";
  EXPECT_EQ(terminal.str(), first);

  clock.now += 99ms;
  line.Update({1, 10, 10, 100});
  EXPECT_EQ(terminal.str(), first) << "drawn again within a tenth of a second";

  clock.now += 1ms;
  // Exactly 100 ms after the first drawing, so it is drawn: 10 B in 0.1 s is 100 B/s, and the 0.9
  // s left shows as 0:01.
  line.Update({1, 10, 10, 100});
  const std::string second = "\r1/10 entries, 10 B of 100 B, 100 B/s, 0:01 left";
  EXPECT_EQ(terminal.str(), first + second);

  // A shorter line covers the rest of the longer one with blanks.
  clock.now += 100ms;
  // 200 ms have passed in all, and 9 B in 0.2 s is 45 B/s.
  line.Update({9, 9, 9, 9});
  const std::string third = "\r9/9 entries, 9 B of 9 B, 45 B/s, 0:00 left";
  const std::string cover(second.size() - third.size(), ' ');
  EXPECT_EQ(terminal.str(), first + second + third + cover);

  line.Clear();
  // One blank fewer than the string is long, because its leading "\r" takes no column.
  const std::string cleared = "\r" + std::string(third.size() - 1, ' ') + "\r";
  EXPECT_EQ(terminal.str(), first + second + third + cover + cleared);
  line.Clear();
  EXPECT_EQ(terminal.str(), first + second + third + cover + cleared) << "nothing to clear twice";
}

TEST(ProgressLineTest, TheClosingLineSaysHowMuchInWhatTime) {
  EXPECT_EQ(ProgressLine::ClosingText(3205, 299'683'020, 500ms), "3,205 files, 285.8 MiB in 0.5 s");
  EXPECT_EQ(ProgressLine::ClosingText(1, 10, 0s), "1 file, 10 B in 0.0 s");
  EXPECT_EQ(ProgressLine::ClosingText(1'000'000, 0, 125s), "1,000,000 files, 0 B in 2:05");
}

TEST(ProgressLineTest, TheClosingLineTakesThePlaceOfTheProgressAndStays) {
  std::ostringstream terminal;
  FakeClock clock;
  ProgressLine line(terminal, clock, true);
  line.Update({0, 2, 0, 100});
  const std::string drawn = terminal.str();
  clock.now += 1500ms;
  // The third argument is added to the closing text unchanged, before the line end.
  line.Close(2, 100, ", archive 50 B (50%)");
  EXPECT_EQ(terminal.str(), drawn + "\r" + std::string(drawn.size() - 1, ' ') + "\r" +
                                "2 files, 100 B in 1.5 s, archive 50 B (50%)\n");
}

TEST(ProgressLineTest, NothingWithoutATerminal) {
  std::ostringstream terminal;
  FakeClock clock;
  ProgressLine line(terminal, clock, false);
  line.Update(kHalfway);
  clock.now += 1s;
  line.Update(kHalfway);
  line.Clear();
  line.Close(1, 1);
  EXPECT_EQ(terminal.str(), "");
}

}  // namespace
}  // namespace btdx::cli
