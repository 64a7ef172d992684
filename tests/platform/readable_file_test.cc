#include "platform/files/readable_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace btdx::platform {
namespace {

using btdx::testing::TempFolder;

// Whoever opens a file learns whether nothing stands at its path (every
// caller can then say "not found") or the system refused it.
TEST(ReadableFileTest, NothingAtThePathIsNotFoundAndARefusalIsAnInputOutputError) {
  TempFolder folder;
  btdx::testing::WriteWholeFileForTest(folder / "there.bin", "bytes");
  std::filesystem::create_directories(folder / "sub");
  const struct {
    const char* title;
    std::filesystem::path path;
    bool opens;
    ErrorCode code;
  } cases[] = {
      {"a file", folder / "there.bin", true, ErrorCode::kIo},
      {"nothing at the path", folder / "missing.bin", false, ErrorCode::kNotFound},
      {"a folder on the way missing", folder / "gone" / "missing.bin", false, ErrorCode::kNotFound},
      {"a folder", folder / "sub", false, ErrorCode::kIo},
  };
  for (const auto& c : cases) {
    const btdx::Result<ReadableFile> opened = ReadableFile::Open(c.path);
    ASSERT_EQ(opened.ok(), c.opens) << c.title;
    if (c.opens) {
      EXPECT_EQ(opened->size().value(), 5u) << c.title;
      continue;
    }
    EXPECT_EQ(opened.error().code, c.code) << c.title << ": " << opened.error().message;
    EXPECT_FALSE(opened.error().message.empty()) << c.title;
  }
}

}  // namespace
}  // namespace btdx::platform
