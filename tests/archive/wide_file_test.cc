#include "archive/wide_file.h"

#include <gtest/gtest.h>

#include "runtime/text_operations.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using btdx::testing::TempFolder;
using btdx::testing::WriteWholeFileForTest;

TEST(WideFileTest, ReadFileBytesCounts) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "two", "xy");
  const WideFile file = OpenFileWide(ToWideText(Text((folder / "two").string())));
  EXPECT_EQ(GetFileSize64(file), 2);
  EXPECT_EQ(ReadFileBytes(file, 4).Length(), 2);  // fewer at the end of the file
  SeekFile64(file, 0);
  EXPECT_EQ(ReadFileBytes(file, 0).Length(), 2);  // 0 reads the whole file
  SeekFile64(file, 0);
  EXPECT_TRUE(ReadFileBytes(file, 2147483648LL).IsEmpty());
  EXPECT_EQ(ReadFileBytes(file, 2147483647LL).Length(), 2);
  EXPECT_TRUE(ReadFileBytes(file).IsEmpty());  // at the end now
  SeekFile64(file, 1);
  SeekFile64(file, -5);  // a failed seek leaves the position
  EXPECT_EQ(ToText(ReadFileBytes(file, 1)), Text("y"));
  SeekFile64(file, -1, 2);
  EXPECT_EQ(ToText(ReadFileBytes(file, 1)), Text("y"));
  SeekFile64(file, 0, 9);  // an unknown method moves from the start
  EXPECT_EQ(ToText(ReadFileBytes(file, 1)), Text("x"));
}

TEST(WideFileTest, SeeksBeyondFourGibibytes) {
  TempFolder folder;
  const auto path = folder / "sparse";
  WriteWholeFileForTest(path, "");
  std::filesystem::resize_file(path, (int64_t{1} << 32) + 3);  // sparse: no real space used
  {
    const WideFile writer = OpenFileWide(ToWideText(Text(path.string())), 0x40000000u);
    SeekFile64(writer, int64_t{1} << 32);
    ASSERT_EQ(platform::WriteFileFrom(writer.Handle(), "far", 3), 3);
  }
  const WideFile file = OpenFileWide(ToWideText(Text(path.string())));
  SeekFile64(file, int64_t{1} << 32);
  EXPECT_EQ(ToText(ReadFileBytes(file, 3)), Text("far"));
}

TEST(WideFileTest, AMissingFileFailsQuietly) {
  const WideFile file = OpenFileWide(ToWideText("/no/such/file"));
  EXPECT_EQ(file.Handle(), platform::kInvalidFile);
  EXPECT_EQ(GetFileSize64(file), -1);
  EXPECT_TRUE(ReadFileBytes(file, 4).IsEmpty());
}

}  // namespace
}  // namespace btdx
