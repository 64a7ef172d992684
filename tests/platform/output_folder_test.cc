#include "platform/trees/output_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/files/file.h"
#include "platform/files/readable_file.h"
#include "support/error_code_of.h"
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
using btdx::testing::ErrorCodeOf;
// What a step came to: nothing when done, else the kind of its error.
using Kind = std::optional<ErrorCode>;
constexpr Kind kDone = std::nullopt;

// Names of files and folders alike, so a temporary file left beside the results would show up as
// an extra name.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

PendingFile Pending(const OutputFolder& folder) {
  btdx::Result<PendingFile> file = folder.CreatePending();
  EXPECT_TRUE(file.ok()) << file.error().message;
  return file ? std::move(file).value() : PendingFile();
}

btdx::Status WriteAndCommit(const OutputFolder& folder, const std::string& name,
                            const std::string& bytes, bool replace) {
  PendingFile file = Pending(folder);
  EXPECT_TRUE(file.Append(bytes).ok());
  return file.Commit(name, replace);
}

TEST(OutputFolderTest, TopAndChildFoldersAreMadeWhenMissingAndOpenedWhenThere) {
  TempFolder temp;
  const OutputFolder top = OpenTopForTest(temp / "new/deeper");
  btdx::Result<OutputFolder> opened = top.OpenChild("docs");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const OutputFolder child = std::move(opened).value();
  EXPECT_TRUE(fs::is_directory(temp / "new/deeper/docs"));
  const btdx::Result<OutputFolder> again = top.OpenChild("docs");
  EXPECT_TRUE(again.ok() && again->isOpen());
  ASSERT_EQ(ErrorCodeOf(WriteAndCommit(child, "a.txt", "alpha", true)), kDone);
  EXPECT_EQ(ReadWholeFile(temp / "new/deeper/docs/a.txt"), "alpha");
  EXPECT_TRUE(top.Holds("docs"));
  EXPECT_TRUE(child.Holds("a.txt"));
  EXPECT_FALSE(child.Holds("b.txt"));
}

TEST(OutputFolderTest, AFileWhereAFolderShouldBeIsRefused) {
  TempFolder temp;
  WriteWholeFileForTest(temp / "plain", "x");
  const OutputFolder top = OpenTopForTest(temp.Path());
  EXPECT_EQ(ErrorCodeOf(top.OpenChild("plain")), ErrorCode::kNotAFolder);
  EXPECT_EQ(ReadWholeFile(temp / "plain"), "x");
}

TEST(OutputFolderTest, APendingFileShowsOnlyUnderItsNameAndOnlyOnceCommitted) {
  TempFolder temp;
  const OutputFolder top = OpenTopForTest(temp.Path());
  WriteWholeFileForTest(temp / "old.txt", "old");
  fs::create_directory(temp / "folder");
  const struct {
    const char* title;
    const char* name;
    bool replace;
    Kind kind;
    std::set<std::string> after;
    const char* oldContent;
  } cases[] = {
      {"new name", "new.txt", true, kDone, {"folder", "new.txt", "old.txt"}, "old"},
      {"replaces a file", "old.txt", true, kDone, {"folder", "new.txt", "old.txt"}, "new"},
      {"keeps a file", "old.txt", false, ErrorCode::kExists, {"folder", "new.txt", "old.txt"}, "new"},
      {"never replaces a folder", "folder", true, ErrorCode::kIo, {"folder", "new.txt", "old.txt"}, "new"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCodeOf(WriteAndCommit(top, c.name, "new", c.replace)), c.kind) << c.title;
    EXPECT_EQ(Listing(temp.Path()), c.after) << c.title;
    EXPECT_EQ(ReadWholeFile(temp / "old.txt"), c.oldContent) << c.title;
  }
  EXPECT_TRUE(fs::is_directory(temp / "folder"));
  EXPECT_TRUE(fs::is_empty(temp / "folder"));
}

TEST(OutputFolderTest, AFileNeverCommittedLeavesNothing) {
  TempFolder temp;
  const OutputFolder top = OpenTopForTest(temp.Path());
  {
    PendingFile file = Pending(top);
    ASSERT_TRUE(file.Append(std::string(100000, 'x')).ok());
    // Moving hands over the unfinished file: the source no longer counts as open, and the file is
    // dropped when the new owner goes out of scope.
    PendingFile moved = std::move(file);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(moved.isOpen());
  }
  EXPECT_TRUE(Listing(temp.Path()).empty());
}

class CopyRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 300000; ++i) source_ += static_cast<char>('a' + i % 23);
    WriteWholeFileForTest(temp_ / "source.bin", source_);
    btdx::Result<ReadableFile> opened = ReadableFile::Open(temp_ / "source.bin");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    handle_ = std::move(opened).value();
    ASSERT_TRUE(handle_.isOpen());
    fs::create_directory(temp_ / "out");
    folder_ = OpenTopForTest(temp_ / "out");
  }

  TempFolder temp_;
  std::string source_;
  ReadableFile handle_;
  OutputFolder folder_;
};

TEST_F(CopyRangeTest, RangesLandAtTheirPlaceWhateverTheOrder) {
  const struct {
    size_t offset, count;
  } cases[] = {{0, 0}, {7, 10}, {1000, 20000}, {5, 299995}};
  // For {7, 10} half is 5: source bytes 12 to 16 go to file offset 5 first, then bytes 7 to 11 to
  // offset 0. {0, 0} must give an empty file, and {5, 299995} reaches exactly to the end of the
  // source.
  for (const auto& c : cases) {
    PendingFile file = Pending(folder_);
    uint64_t heard = 0;
    const auto count = [&](uint64_t length) {
      heard += length;
      return true;
    };
    // The second half first, then the first: each range at its own place.
    const size_t half = c.count / 2;
    ASSERT_TRUE(file.CopyRange(handle_, c.offset + half, c.count - half, half, count).ok());
    ASSERT_TRUE(file.CopyRange(handle_, c.offset, half, 0, count).ok());
    // The callback hears the length of each piece, and over both calls these add up to the whole
    // range.
    EXPECT_EQ(heard, c.count);
    ASSERT_TRUE(file.Commit("copy.bin", true).ok());
    EXPECT_EQ(ReadWholeFile(temp_ / "out/copy.bin"), source_.substr(c.offset, c.count)) << c.offset;
  }
}

TEST(LargeCopyTest, RoomSetAsideForALargeCopyIsNoPartOfTheFile) {
  // Large enough that the copy sets its room aside first.
  std::string source(9 << 20, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 29);
  TempFolder temp;
  WriteWholeFileForTest(temp / "source.bin", source);
  btdx::Result<ReadableFile> opened = ReadableFile::Open(temp / "source.bin");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const ReadableFile handle = std::move(opened).value();
  ASSERT_TRUE(handle.isOpen());
  fs::create_directory(temp / "out");
  const OutputFolder folder = OpenTopForTest(temp / "out");

  // A copy stopped after its first piece: the file is that piece, not the
  // length set aside for the whole.
  PendingFile stopped = Pending(folder);
  uint64_t copied = 0;
  const auto onePiece = [&](uint64_t length) {
    copied += length;
    return false;
  };
  ASSERT_EQ(ErrorCodeOf(stopped.CopyRange(handle, 0, source.size(), 0, onePiece)), ErrorCode::kStopped);
  ASSERT_LT(copied, source.size());
  ASSERT_TRUE(stopped.Commit("stopped.bin", true).ok());
  EXPECT_EQ(ReadWholeFile(temp / "out/stopped.bin"), source.substr(0, static_cast<size_t>(copied)));

  // Whole, after a range behind it was copied first.
  const uint64_t tail = 1000;
  const auto any = [](uint64_t) { return true; };
  PendingFile whole = Pending(folder);
  ASSERT_TRUE(whole.CopyRange(handle, source.size() - tail, tail, source.size() - tail, any).ok());
  ASSERT_TRUE(whole.CopyRange(handle, 0, source.size() - tail, 0, any).ok());
  ASSERT_TRUE(whole.Commit("whole.bin", true).ok());
  EXPECT_EQ(ReadWholeFile(temp / "out/whole.bin"), source);
}

TEST_F(CopyRangeTest, StopsWhenAskedAndFailsWhenTheSourceEndsEarly) {
  PendingFile file = Pending(folder_);
  int pieces = 0;
  const btdx::Status stopped =
      file.CopyRange(handle_, 0, source_.size(), 0, [&](uint64_t) { return ++pieces < 1; });
  EXPECT_EQ(ErrorCodeOf(stopped), ErrorCode::kStopped);
  EXPECT_EQ(pieces, 1);

  const btdx::Status shortSource =
      file.CopyRange(handle_, 1000, source_.size(), 0, [](uint64_t) { return true; });
  ASSERT_EQ(ErrorCodeOf(shortSource), ErrorCode::kDamaged);
  EXPECT_FALSE(shortSource.error().message.empty());
}

}  // namespace
}  // namespace btdx::platform
