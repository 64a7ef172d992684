// The seeds of the fuzz targets extracted in this process, in the unpack
// sandbox, with one worker and with two: every promise of fuzz_extract holds
// on each. (The sandbox reports POSIX paths.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fuzz_seeds.h"
#include "extract_check.h"
#include "support/temp_folder.h"
#include "unpack_sandbox.h"

namespace btdx::cli {
namespace {

namespace fs = std::filesystem;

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

INSTANTIATE_TEST_SUITE_P(Seeds, ExtractReplayTest, 
                         ::testing::ValuesIn(testing::FuzzSeeds({"corpus", "corpus-read", "regressions", "regressions-read", "regressions-extract"})),
                         testing::SeedTestName);

}  // namespace
}  // namespace btdx::cli
