// The seeds of both fuzz targets, opened and read by the whole-format reader
// in this process: every promise of fuzz_read holds on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "read_check.h"

namespace btdx::format {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Seeds() {
  std::vector<fs::path> seeds;
  for (const char* folder : {"corpus-read", "corpus", "regressions-read"}) {
    // With an error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception.
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(fs::path(BTDX_SOURCE_DIR) / "fuzz" / folder, missing)) {
      if (entry.is_regular_file()) seeds.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting keeps the order of the tests steady between runs.
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

// GoogleTest wants unique names of letters, digits and underscores. The folder goes in front to
// tell equal stems in different folders apart: corpus-read/two-files.arc becomes
// corpus_read_two_files.
std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.parent_path().filename().string() + "_" + info.param.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ReadReplayTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(ReadReplayTest, KeepsEveryPromise) {
  EXPECT_EQ(fuzzing::BrokenReadPromises(GetParam()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReadReplayTest, ::testing::ValuesIn(Seeds()), TestName);

// Seeds passes over missing folders in silence, so without this check a wrong source path would
// leave few or no seeds and still no failure.
TEST(ReadReplayTest, TheReadSeedsAreThere) {
  const std::vector<fs::path> seeds = Seeds();
  EXPECT_TRUE(std::any_of(seeds.begin(), seeds.end(), [](const fs::path& seed) {
    return seed.parent_path().filename() == "corpus-read";
  }));
}

}  // namespace
}  // namespace btdx::format
