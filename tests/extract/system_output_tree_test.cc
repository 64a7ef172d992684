// The system's output tree copies an entry's stored bytes from whatever
// source the archive reads: from a file by the system's own copy, from any
// other source through a buffer, with the same bytes and the same faults.
#include "extract/system_output_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "format/file_source.h"
#include "format/memory_source.h"
#include "support/error_code_of.h"
#include "support/temp_folder.h"

namespace btdx::extract {
namespace {

using testing::ErrorCodeOf;
using testing::ReadWholeFile;
using testing::TempFolder;

std::string Varied(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

TEST(SystemOutputTreeTest, ACopyFromAFileOrFromMemoryLandsTheSameBytes) {
  TempFolder temp;
  // Larger than one piece of the buffered copy, so that it takes several.
  const std::string bytes = Varied(700000);
  testing::WriteWholeFileForTest(temp / "source", bytes);
  Result<std::unique_ptr<format::FileSource>> file = format::FileSource::Open(temp / "source");
  ASSERT_TRUE(file.ok()) << file.error().message;
  ASSERT_NE(file.value()->systemFile(), nullptr);
  const format::MemorySource memory(bytes);
  ASSERT_EQ(memory.systemFile(), nullptr);

  Result<std::unique_ptr<OutputDir>> top = OpenSystemTree(temp / "out", format::NameForm::kStoredBytes);
  ASSERT_TRUE(top.ok()) << top.error().message;
  const struct {
    const char* title;
    const format::ByteSource& source;
    size_t offset, count;
    std::optional<ErrorCode> outcome;
    bool stop;
  } cases[] = {
      {"file, whole", *file.value(), 0, bytes.size(), std::nullopt, false},
      {"memory, whole", memory, 0, bytes.size(), std::nullopt, false},
      {"file, a range", *file.value(), 1000, 300000, std::nullopt, false},
      {"memory, a range", memory, 1000, 300000, std::nullopt, false},
      {"file, ends early", *file.value(), 1000, bytes.size(), ErrorCode::kDamaged, false},
      {"memory, ends early", memory, 1000, bytes.size(), ErrorCode::kDamaged, false},
      {"file, stopped", *file.value(), 0, bytes.size(), ErrorCode::kStopped, true},
      {"memory, stopped", memory, 0, bytes.size(), ErrorCode::kStopped, true},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Result<std::unique_ptr<OutputFile>> pending = top.value()->CreatePending();
    ASSERT_TRUE(pending.ok()) << pending.error().message;
    uint64_t heard = 0;
    const Status copied = pending.value()->CopyRange(c.source, c.offset, c.count, 0, [&](uint64_t length) {
      heard += length;
      return !c.stop;
    });
    EXPECT_EQ(ErrorCodeOf(copied), c.outcome) << (copied ? "" : copied.error().message);
    if (c.outcome) continue;
    EXPECT_EQ(heard, c.count);
    const std::string name = "copy" + std::to_string(serial++);
    ASSERT_TRUE(pending.value()->Commit(name, false).ok());
    EXPECT_EQ(ReadWholeFile(temp / "out" / name), bytes.substr(c.offset, c.count));
  }
}

}  // namespace
}  // namespace btdx::extract
