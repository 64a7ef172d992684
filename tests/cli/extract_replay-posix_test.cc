// The seeds of the fuzz targets extracted in this process, in the unpack
// sandbox, with one worker and with two: every promise of fuzz_extract holds
// on each. (The sandbox reports POSIX paths.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "extract_check.h"
#include "support/temp_folder.h"
#include "unpack_sandbox.h"

namespace btdx::cli {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Seeds() {
  std::vector<fs::path> seeds;
  for (const char* folder : {"corpus", "corpus-read", "regressions", "regressions-read", "regressions-extract"}) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(fs::path(BTDX_SOURCE_DIR) / "fuzz" / folder, missing)) {
      if (entry.is_regular_file()) seeds.push_back(entry.path());
    }
  }
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.parent_path().filename().string() + "_" + info.param.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ExtractReplayTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(ExtractReplayTest, KeepsEveryPromise) {
  const testing::TempFolder folder;
  fuzzing::UnpackSandbox sandbox(folder.Path());
  const std::string archive = testing::ReadWholeFile(GetParam());
  for (const unsigned workers : {1u, 2u}) {
    sandbox.PutArchive(archive);
    EXPECT_EQ(fuzzing::BrokenExtractPromises(sandbox, workers, 64 << 20),
              std::vector<std::string>{})
        << workers << " workers";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ExtractReplayTest, ::testing::ValuesIn(Seeds()), TestName);

}  // namespace
}  // namespace btdx::cli
