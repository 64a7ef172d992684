#include "platform/files/file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace btdx::platform {
namespace {

using btdx::testing::TempFolder;

// Closes the handle at the end of the scope.
class Opened {
 public:
  explicit Opened(FileHandle file) : file_(file) {}
  ~Opened() { CloseFile(file_); }
  // A copy would close the same handle twice.
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  bool IsOpen() const { return file_ != kInvalidFile; }

 private:
  FileHandle file_;
};

TEST(ExclusiveOpenTest, RefusedWhileAnyOpeningSurvives) {
  TempFolder folder;
  const std::string path = (folder / "held").string();
  btdx::testing::WriteWholeFileForTest(folder / "held", "abcd");
  {
    const Opened reading(OpenFileForReading(path));
    ASSERT_TRUE(reading.IsOpen());
    // The temporary closes its handle at the end of the statement, so even an unexpected success
    // cannot disturb the later steps.
    EXPECT_FALSE(Opened(OpenFileExclusively(path)).IsOpen()) << "while read";
  }
  {
    const Opened writing(CreateFileForWriting(path));
    ASSERT_TRUE(writing.IsOpen());
    EXPECT_FALSE(Opened(OpenFileExclusively(path)).IsOpen()) << "while written";
  }
  {
    const Opened alone(OpenFileExclusively(path));
    ASSERT_TRUE(alone.IsOpen()) << "once every opening is closed";
    EXPECT_FALSE(Opened(OpenFileExclusively(path)).IsOpen()) << "a second exclusive open";
    EXPECT_FALSE(Opened(CreateFileForWriting(path)).IsOpen()) << "writing over it";
  }
  EXPECT_TRUE(Opened(OpenFileExclusively(path)).IsOpen()) << "after the exclusive one";
  EXPECT_FALSE(Opened(OpenFileExclusively((folder / "missing").string())).IsOpen());
}

}  // namespace
}  // namespace btdx::platform
