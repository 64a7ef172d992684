// The classic size wording, which the program uses where the system has no
// formatter, against the system's own StrFormatByteSize64A.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/text/byte_size.h"

namespace btdx::platform {
namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
constexpr int64_t kTerabyte = int64_t{1} << 40;

void AddWithNeighbours(std::vector<int64_t>& sizes, int64_t size) {
  for (const int64_t delta : {-1, 0, 1}) {
    if ((delta < 0 && size == 0) || (delta > 0 && size == kLargest)) continue;
    sizes.push_back(size + delta);
  }
}

// The first size that shows `n` / `step` units of 1024^unit (`step` 100,
// 10 or 1: hundredths, tenths or wholes); none beyond the largest size.
bool StepSize(int unit, int n, int step, int64_t& size) {
  const uint64_t base = uint64_t{1} << (10 * unit);
  // base * n / step, rounded up, without leaving 64 bits.
  const uint64_t whole = base / step * n;
  const uint64_t rest = base % step * n;
  const uint64_t exact = whole + (rest + step - 1) / step;
  if (whole / n != base / step || exact > static_cast<uint64_t>(kLargest)) return false;
  size = static_cast<int64_t>(exact);
  return true;
}

// Every size at which the classic text changes (a unit, a digit or the
// place of the point), with its neighbours, in the units from `firstUnit`
// to `lastUnit` (1 for KB ... 6 for EB), up to `limit`.
std::vector<int64_t> BoundarySizes(int firstUnit, int lastUnit, int64_t limit) {
  std::vector<int64_t> sizes;
  for (int unit = firstUnit; unit <= lastUnit; ++unit) {
    for (const int step : {100, 10, 1}) {
      for (int n = 100; n <= 1000; ++n) {
        int64_t size = 0;
        if (StepSize(unit, n, step, size) && size <= limit) AddWithNeighbours(sizes, size);
      }
    }
  }
  return sizes;
}

std::vector<int64_t> SpreadSizes(int64_t from, int64_t to, int count) {
  std::mt19937_64 random(20260513);
  std::uniform_int_distribution<int> bits(1, 63);
  std::vector<int64_t> sizes;
  while (static_cast<int>(sizes.size()) < count) {
    const auto size = static_cast<int64_t>(random() >> (64 - bits(random)));
    if (size >= from && size <= to) sizes.push_back(size);
  }
  return sizes;
}

std::string Disagreements(const std::vector<int64_t>& sizes,
                          int64_t (*expectedFrom)(int64_t size)) {
  std::string listed;
  int count = 0;
  for (const int64_t size : sizes) {
    const std::string system = FormatByteSize(size);
    const std::string classic = ClassicByteSizeText(expectedFrom(size));
    if (system != classic && ++count <= 40) {
      listed += std::to_string(size) + ": system \"" + system + "\", classic \"" + classic + "\"\n";
    }
  }
  if (count == 0) return {};
  return std::to_string(count) + " of " + std::to_string(sizes.size()) +
         " sizes disagree, the first:\n" + listed;
}

int64_t Unchanged(int64_t size) { return size; }

// Every size the program can list (its sizes are below 4 GiB) and every
// boundary of bytes, KB, MB and GB: the two texts are the same.
TEST(ByteSizeAgreementTest, AgreesOnEveryBoundaryBelowOneTerabyte) {
  std::vector<int64_t> sizes = BoundarySizes(1, 3, kTerabyte - 1);
  for (int64_t size = 0; size <= 2100; ++size) sizes.push_back(size);
  const std::vector<int64_t> spread = SpreadSizes(0, kTerabyte - 1, 3000);
  sizes.insert(sizes.end(), spread.begin(), spread.end());
  AddWithNeighbours(sizes, 4294967295);
  ASSERT_GT(sizes.size(), 25000u);
  EXPECT_EQ(Disagreements(sizes, Unchanged), "");
}

// From 1000 GB on, the system's formatter first cuts the size to whole
// units two steps below the one it shows (whole MB for TB, GB for PB, TB for
// EB), so near a boundary it may show one hundredth less than the classic
// text of the exact size. The classic text of the cut size is the system's.
int64_t CutTwoUnitsBelow(int64_t size) {
  int shown = 1;
  while (shown < 6 && static_cast<uint64_t>(size) >= (uint64_t{1000} << (10 * shown))) ++shown;
  if (shown < 4) return size;
  const int cut = 10 * (shown - 2);
  return static_cast<int64_t>(static_cast<uint64_t>(size) >> cut << cut);
}

TEST(ByteSizeAgreementTest, FromOneThousandGigabytesTheSystemCutsTwoUnitsBelowFirst) {
  std::vector<int64_t> sizes = BoundarySizes(3, 6, kLargest);
  const std::vector<int64_t> spread = SpreadSizes(1000 * (int64_t{1} << 30), kLargest, 3000);
  sizes.insert(sizes.end(), spread.begin(), spread.end());
  AddWithNeighbours(sizes, kLargest);
  EXPECT_EQ(Disagreements(sizes, CutTwoUnitsBelow), "");
  // Where the cut matters at all: the first hundredth of a terabyte.
  EXPECT_EQ(FormatByteSize(1110506744054), "1.00 TB");
  EXPECT_EQ(ClassicByteSizeText(1110506744054), "1.01 TB");
}

}  // namespace
}  // namespace btdx::platform
