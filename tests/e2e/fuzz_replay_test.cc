// The fuzzer's seeds and every input it ever found a fault with, unpacked by
// the built program: it ends normally, in time, and keeps the promises made
// for any archive (nothing outside the archive's folder, no file longer than
// the archive).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "unpack_sandbox.h"

namespace btdx {
namespace {

using namespace btdx::testing;
using btdx::fuzzing::UnpackSandbox;
namespace fs = std::filesystem;

// Lists two folders under the fuzz folder when the tests are registered, making one case of each
// regular file found. A case puts the file's bytes into a new sandbox, runs the program on that
// copy in a child process, then asks the sandbox which promises were broken. An empty answer
// counts only if the sandbox can report faults, so the last test plants some without running the
// program.
const fs::path kFuzzFolder = fs::path(BTDX_SOURCE_DIR) / "fuzz";

std::vector<fs::path> ArchivesIn(const std::string& folder) {
  std::vector<fs::path> archives;
  // With an error code a missing folder gives an empty list instead of an exception.
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(kFuzzFolder / folder, missing)) {
    if (entry.is_regular_file()) archives.push_back(entry.path());
  }
  std::sort(archives.begin(), archives.end());
  return archives;
}

// Test names may hold only letters, digits and underscores, so "a-b.arc" becomes "a_b". Names must
// stay unique within a suite: "a-b" and "a_b" in one folder would clash.
std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ReplayTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(ReplayTest, EndsNormallyAndKeepsThePromises) {
  const std::string bytes = ReadWholeFile(GetParam());
  TempFolder parent;
  UnpackSandbox sandbox(parent.Path());
  sandbox.PutArchive(bytes);
  const ChildResult result = RunChild({UnpackProgram(), sandbox.ArchivePath().string()});
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(sandbox.BrokenPromises(bytes.size()), std::vector<std::string>{});
}

// An empty corpus would make no replay cases, and so no failures; this count catches that.
TEST(ReplayTest, TheSeedCorpusIsThere) { EXPECT_GT(ArchivesIn("corpus").size(), 40u); }

INSTANTIATE_TEST_SUITE_P(Seeds, ReplayTest, ::testing::ValuesIn(ArchivesIn("corpus")), TestName);
INSTANTIATE_TEST_SUITE_P(Findings, ReplayTest, ::testing::ValuesIn(ArchivesIn("regressions")),
                         TestName);

// The sandbox itself must see what it is there to see.
TEST(UnpackSandboxTest, SeesWhatLeavesTheFolderAndWhatIsTooLong) {
  TempFolder parent;
  UnpackSandbox sandbox(parent.Path());
  sandbox.PutArchive("0123456789");
  EXPECT_EQ(sandbox.BrokenPromises(10), std::vector<std::string>{});
  // Ten bytes equal the limit and pass, eleven exceed it. With the file one level up and the
  // folder under the root, that makes three reports.
  WriteWholeFileForTest(sandbox.ArchiveFolder() / "ok.bin", "0123456789");
  WriteWholeFileForTest(sandbox.ArchiveFolder() / "long.bin", "0123456789!");
  WriteWholeFileForTest(sandbox.ArchiveFolder() / ".." / "up.txt", "u");
  fs::create_directory(sandbox.Root() / "top");
  std::vector<std::string> broken = sandbox.BrokenPromises(10);
  std::sort(broken.begin(), broken.end());
  ASSERT_EQ(broken.size(), 3u);
  EXPECT_NE(broken[0].find("outside the archive's folder: above8/above7"), std::string::npos);
  EXPECT_NE(broken[0].find("/above1/up.txt"), std::string::npos) << broken[0];
  EXPECT_NE(broken[1].find("outside the archive's folder: top"), std::string::npos) << broken[1];
  EXPECT_NE(broken[2].find("longer than the archive (11 > 10 bytes)"), std::string::npos);
  // Clearing removes what was planted inside and outside the archive's folder, but must leave that
  // folder itself in place.
  sandbox.Clear();
  EXPECT_EQ(sandbox.BrokenPromises(0), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(sandbox.ArchiveFolder()));
  EXPECT_TRUE(fs::is_empty(sandbox.ArchiveFolder()));
}

}  // namespace
}  // namespace btdx
