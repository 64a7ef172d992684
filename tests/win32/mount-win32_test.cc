// btdx mount on Windows: the command exists and says that it cannot mount.
#include <gtest/gtest.h>

#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;

TEST(MountWindowsTest, MountingIsNotAvailable) {
  TempFolder folder;
  ArchiveWriter({{"a.txt", "a"}}).WriteTo(folder / "a.arc");
  std::filesystem::create_directory(folder / "mnt");
  const ChildResult result =
      RunChild({BTDX_PROGRAM_PATH, "mount", (folder / "a.arc").string(), (folder / "mnt").string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("btdx: mounting is not available"), std::string::npos) << result.err;
  EXPECT_TRUE(std::filesystem::is_empty(folder / "mnt"));
}

}  // namespace
}  // namespace btdx
