// Symbolic links, which tests can make freely only on POSIX.
#include "platform/trees/output_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/output_folder_top.h"
#include "support/temp_folder.h"

namespace btdx::platform {
namespace {

namespace fs = std::filesystem;
using btdx::testing::OpenTopForTest;
using btdx::testing::ReadWholeFile;
using btdx::testing::TempFolder;
using btdx::testing::WriteWholeFileForTest;
using btdx::ErrorCode;

TEST(OutputFolderPosixTest, ALinkStandingForAFolderLevelIsRefused) {
  TempFolder temp;
  fs::create_directories(temp / "elsewhere");
  fs::create_directories(temp / "top");
  fs::create_directory_symlink(temp / "elsewhere", temp / "top/to-folder");
  fs::create_symlink(temp / "nowhere", temp / "top/broken");
  WriteWholeFileForTest(temp / "file", "f");
  fs::create_symlink(temp / "file", temp / "top/to-file");
  const OutputFolder top = OpenTopForTest(temp / "top");
  for (const char* level : {"to-folder", "broken", "to-file"}) {
    const btdx::Result<OutputFolder> child = top.OpenChild(level);
    ASSERT_FALSE(child.ok()) << level;
    EXPECT_EQ(child.error().code, ErrorCode::kLinkInTheWay) << level;
  }
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
  EXPECT_FALSE(fs::exists(temp / "nowhere"));
}

TEST(OutputFolderPosixTest, TheTopMayBeALink) {
  TempFolder temp;
  fs::create_directories(temp / "real");
  fs::create_directory_symlink(temp / "real", temp / "link");
  const OutputFolder top = OpenTopForTest(temp / "link");
  PendingFile file = top.CreatePending().value();
  ASSERT_TRUE(file.Append(std::string("x")).ok());
  ASSERT_TRUE(file.Commit("a.txt", true).ok());
  EXPECT_EQ(ReadWholeFile(temp / "real/a.txt"), "x");
}

TEST(OutputFolderPosixTest, ALinkAtTheFilesNameIsReplacedNeverWrittenThrough) {
  TempFolder temp;
  fs::create_directories(temp / "top");
  WriteWholeFileForTest(temp / "target.txt", "target");
  fs::create_symlink(temp / "target.txt", temp / "top/a.txt");
  fs::create_symlink(temp / "missing.txt", temp / "top/b.txt");
  const OutputFolder top = OpenTopForTest(temp / "top");
  for (const char* name : {"a.txt", "b.txt"}) {
    // Kept as it stands when asked to keep; replaced by the file otherwise.
    PendingFile kept = top.CreatePending().value();
    ASSERT_TRUE(kept.Append(std::string("new")).ok());
    const btdx::Status keptCommit = kept.Commit(name, false);
    ASSERT_FALSE(keptCommit.ok()) << name;
    EXPECT_EQ(keptCommit.error().code, ErrorCode::kExists) << name;
    EXPECT_TRUE(fs::is_symlink(temp / "top" / name)) << name;
    EXPECT_TRUE(top.Holds(name)) << name;

    PendingFile replacing = top.CreatePending().value();
    ASSERT_TRUE(replacing.Append(std::string("new")).ok());
    EXPECT_TRUE(replacing.Commit(name, true).ok()) << name;
    EXPECT_FALSE(fs::is_symlink(temp / "top" / name)) << name;
    EXPECT_EQ(ReadWholeFile(temp / "top" / name), "new") << name;
  }
  EXPECT_EQ(ReadWholeFile(temp / "target.txt"), "target");
  EXPECT_FALSE(fs::exists(temp / "missing.txt"));
}

}  // namespace
}  // namespace btdx::platform
