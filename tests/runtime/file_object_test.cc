#include "runtime/file_object.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "frame/exit_path.h"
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

size_t OpenDescriptors() {
  const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

size_t descriptorsAtStart = 0;

// Runs after the open-file hook on the way out.
void SayWhetherAllWereClosed() {
  std::fputs(OpenDescriptors() == descriptorsAtStart ? "closed" : "still open", stderr);
}

TEST_F(FileObjectTest, FilesLeftOpenAreClosedWhenTheProcessEnds) {
  const Text path = Make("abcd");
  const auto child = RunInChild([&] {
    descriptorsAtStart = OpenDescriptors();
    const FileObject first = OpenFileObject(path);
    OpenFileObject(path);
    OpenFileObject(path);
    CloseFileObject(first);
    SetLibraryUnloader(SayWhetherAllWereClosed);
    ExitProgram(0);
  });
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.err, "closed");
  const FileObject file = OpenFileObject(path);
  CloseAllFileObjects();
  std::array<int32_t, 1> values{};
  EXPECT_FALSE(ReadIntoVariables(file, values));
}

}  // namespace
}  // namespace btdx
