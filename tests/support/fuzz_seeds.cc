/*
 * Lists seed files from the source tree and turns their paths into test names.
 */
#include "support/fuzz_seeds.h"

#include <algorithm>
#include <cctype>

namespace btdx::testing {

namespace fs = std::filesystem;

std::vector<fs::path> FuzzSeeds(std::initializer_list<const char*> folders) {
  std::vector<fs::path> seeds;
  for (const char* folder : folders) {
    // With an error code, a folder that cannot be opened yields no entries instead of throwing.
    std::error_code missing;
    for (const auto& entry :
         fs::directory_iterator(fs::path(BTDX_SOURCE_DIR) / "fuzz" / folder, missing)) {
      if (entry.is_regular_file()) seeds.push_back(entry.path());
    }
  }
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

std::string SeedTestName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name =
      info.param.parent_path().filename().string() + "_" + info.param.stem().string();
  for (char& c : name) {
    // GoogleTest wants letters, digits and underscores: zip/a-b.bin becomes zip_a_b.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace btdx::testing
