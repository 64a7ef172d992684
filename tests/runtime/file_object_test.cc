#include "runtime/file_object.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "frame/exit_path.h"
#include "platform/files/file.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;

class FileObjectTest : public ::testing::Test {
 protected:
  Text Make(const std::string& bytes) {
    WriteWholeFileForTest(folder / "records", bytes);
    return Text((folder / "records").string());
  }
  TempFolder folder;
};

TEST_F(FileObjectTest, ValuesFromTheEndOfTheFileOnAreZero) {
  // 10 bytes left: two whole values, the low half of the third, then zeros.
  const ScopedFileObject file(OpenFileObject(Make(std::string("\x01\0\0\0\x02\0\0\0\x34\x12", 10))));
  std::array<int32_t, 9> values;
  values.fill(77);
  EXPECT_TRUE(ReadIntoVariables(file.Get(), values));
  EXPECT_EQ(values, (std::array<int32_t, 9>{1, 2, 0x1234, 0, 0, 0, 0, 0, 0}));
  values.fill(77);
  EXPECT_TRUE(ReadIntoVariables(file.Get(), values));  // at the end: all zero, still true
  EXPECT_EQ(values, (std::array<int32_t, 9>{}));
}

TEST_F(FileObjectTest, SeekAndSignedValues) {
  const ScopedFileObject file(OpenFileObject(Make("skip\xff\xff\xff\xff\xfe\xff\xff\x7f")));
  EXPECT_EQ(SeekFileObject(file.Get(), 4), 4u);
  std::array<int32_t, 2> values{};
  EXPECT_TRUE(ReadIntoVariables(file.Get(), values));
  EXPECT_EQ(values, (std::array<int32_t, 2>{-1, 0x7ffffffe}));
  EXPECT_EQ(SeekFileObject(file.Get(), -1), 0xFFFFFFFFu);
}

TEST_F(FileObjectTest, ObjectsThatAreNotOpenDoNothing) {
  EXPECT_FALSE(OpenFileObject(Text((folder / "missing").string())));
  const FileObject file = OpenFileObject(Make("abcd"));
  ASSERT_TRUE(file);
  CloseFileObject(file);
  CloseFileObject(file);  // a second close does nothing
  std::array<int32_t, 1> values{55};
  EXPECT_FALSE(ReadIntoVariables(file, values));
  EXPECT_EQ(values[0], 55);
  EXPECT_EQ(SeekFileObject(file, 0), 0u);
  EXPECT_FALSE(ReadIntoVariables(FileObject{}, values));
}

// The file that the child leaves open; the last hook on the way out asks
// whether anything still holds it.
std::string leftOpen;

// Runs after the open-file hook: an exclusive open succeeds only when no
// opening of the file survives.
void SayWhetherTheFileIsClosed() {
  const platform::FileHandle alone = platform::OpenFileExclusively(leftOpen);
  std::fputs(alone == platform::kInvalidFile ? "still open" : "closed", stderr);
  platform::CloseFile(alone);
}

// Opens the file three times, closes one, and leaves two open at the exit.
void LeaveTwoOpenAndExit(const Text& path, bool withTheHook) {
  leftOpen = path.Bytes();
  const FileObject first = OpenFileObject(path);
  OpenFileObject(path);
  OpenFileObject(path);
  CloseFileObject(first);
  if (!withTheHook) SetOpenFileHook(nullptr);
  SetLibraryUnloader(SayWhetherTheFileIsClosed);
  ExitProgram(0);
}

TEST_F(FileObjectTest, FilesLeftOpenAreClosedWhenTheProcessEnds) {
  const Text path = Make("abcd");
  const auto child = RunInChild([&] { LeaveTwoOpenAndExit(path, true); });
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.err, "closed");
  // Without the open-file hook the same files are still open at that point.
  const auto control = RunInChild([&] { LeaveTwoOpenAndExit(path, false); });
  EXPECT_EQ(control.exitCode, 0);
  EXPECT_EQ(control.err, "still open");

  const FileObject file = OpenFileObject(path);
  CloseAllFileObjects();
  std::array<int32_t, 1> values{};
  EXPECT_FALSE(ReadIntoVariables(file, values));
}

}  // namespace
}  // namespace btdx
