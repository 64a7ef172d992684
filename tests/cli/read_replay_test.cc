// The seeds of both fuzz targets, opened and read by the whole-format reader
// in this process: every promise of fuzz_read holds on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fuzz_seeds.h"
#include "read_check.h"

namespace btdx::cli {
namespace {

namespace fs = std::filesystem;

class ReadReplayTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(ReadReplayTest, KeepsEveryPromise) {
  EXPECT_EQ(fuzzing::BrokenReadPromises(GetParam()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReadReplayTest, 
                         ::testing::ValuesIn(testing::FuzzSeeds({"corpus-read", "corpus", "regressions-read"})),
                         testing::SeedTestName);

TEST(ReadReplayTest, TheReadSeedsAreThere) {
  const std::vector<fs::path> seeds = testing::FuzzSeeds({"corpus-read", "corpus", "regressions-read"});
  EXPECT_TRUE(std::any_of(seeds.begin(), seeds.end(), [](const fs::path& seed) {
    return seed.parent_path().filename() == "corpus-read";
  }));
}

}  // namespace
}  // namespace btdx::cli
