// The built program on archives written by the test archive writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

// One notice on standard error about a stored file that was not written:
// "btdx-unpack: not written, REASON: NAME", whatever the system's words.
void ExpectOneNotWrittenNotice(const std::string& err, const std::string& storedName) {
  const std::string start = "btdx-unpack: not written, ";
  const std::string end = ": " + storedName + "\n";
  // Strictly greater leaves room for at least one character of reason. It also ends the helper
  // before the subtraction below could wrap around on a short text.
  ASSERT_GT(err.size(), start.size() + end.size()) << "a reason between them: " << err;
  EXPECT_EQ(err.substr(0, start.size()), start) << err;
  EXPECT_EQ(err.substr(err.size() - end.size()), end) << err;
  // The notice ends in a newline, so a count of one rules out a second notice.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Each case carries the archive's bytes with the listing, tree and notice expected from them, so a
// new row in the catalogue becomes a test without code here.
class CatalogueTest : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(CatalogueTest, PrintsAndWritesExactly) {
  const ArchiveCase& c = GetParam();
  TempFolder folder;
  WriteWholeFileForTest(folder / "Main.arc", c.archiveBytes);
  const ChildResult result = Unpack((folder / "Main.arc").string());
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, c.expectedOut);
  EXPECT_EQ(TreeBelow(folder.Path(), "Main.arc"), c.expectedTree);
  // An empty part means that standard error must be empty, not that it goes unchecked: a search
  // for an empty string would succeed on any text.
  if (c.expectedErrPart.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(c.expectedErrPart), std::string::npos) << result.err;
  }
  // The tree comparison leaves Main.arc out, so a change to the archive would show only here.
  EXPECT_EQ(ReadWholeFile(folder / "Main.arc"), c.archiveBytes) << "the archive is only read";
}

// The titles become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Archives, CatalogueTest, ::testing::ValuesIn(ArchiveCases()),
                         [](const auto& testInfo) { return testInfo.param.title; });

// This relies on the example being the first case of the catalogue.
TEST(UnpackTest, TheSeventyTwoByteExampleIsSeventyTwoBytes) {
  EXPECT_EQ(ArchiveCases().front().archiveBytes.size(), 72u);
}

TEST(UnpackTest, AnExistingFileIsReplaced) {
  TempFolder folder;
  // The earlier content is longer on purpose: writing over it without truncating would leave
  // "newuch longer earlier content".
  WriteWholeFileForTest(folder / "a.txt", "a much longer earlier content");
  WriteWholeFileForTest(folder / "Main.arc", ArchiveWriter({{"a.txt", "new"}}).Bytes());
  Unpack((folder / "Main.arc").string());
  EXPECT_EQ(ReadWholeFile(folder / "a.txt"), "new");
}

TEST(UnpackTest, AFileThatCannotBeCreatedIsNamedAndTheOthersAreWritten) {
  TempFolder folder;
  fs::create_directories(folder / "d/taken");  // a directory where a file should go
  WriteWholeFileForTest(folder / "Main.arc",
                        ArchiveWriter({{"d\\taken", "x"}, {"after.txt", "after"}}).Bytes());
  const ChildResult result = Unpack((folder / "Main.arc").string());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "1 d\\taken 1 bytes\r\n2 after.txt 5 bytes\r\n");
  // The folder in the way must survive, still empty, while the entry after it is written.
  EXPECT_EQ(TreeBelow(folder.Path(), "Main.arc"),
            (Tree{{"d/", ""}, {"d/taken/", ""}, {"after.txt", "after"}}));
  ExpectOneNotWrittenNotice(result.err, "d\\taken");
}

TEST(UnpackTest, AnEntryNamedLikeTheArchiveNeverOverwritesIt) {
  TempFolder folder;
  // The entry with the archive's own name comes first, so b.txt must still be read from an intact
  // archive afterwards.
  const std::string bytes = ArchiveWriter({{"Main.arc", "overwrite"}, {"b.txt", "bee"}}).Bytes();
  WriteWholeFileForTest(folder / "Main.arc", bytes);
  const ChildResult result = Unpack((folder / "Main.arc").string());
  EXPECT_EQ(result.out, "1 Main.arc 9 bytes\r\n2 b.txt 3 bytes\r\n");
  EXPECT_EQ(ReadWholeFile(folder / "Main.arc"), bytes);
  EXPECT_EQ(ReadWholeFile(folder / "b.txt"), "bee");
  ExpectOneNotWrittenNotice(result.err, "Main.arc");
}

// Writing to a pipe nobody reads raises SIGPIPE, which by default ends the process. The last of
// the 200 files shows that the extraction ran through to its end.
TEST(UnpackTest, AClosedStandardOutputDoesNotStopTheExtraction) {
  TempFolder folder;
  std::vector<StoredFile> files;
  for (int i = 0; i < 200; ++i) files.push_back({"f\\" + std::to_string(i), std::to_string(i)});
  WriteWholeFileForTest(folder / "Main.arc", ArchiveWriter(files).Bytes());
  ChildOptions options;
  options.output = StandardOutput::kClosedPipe;
  const ChildResult result = Unpack((folder / "Main.arc").string(), options);
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(folder / "f/199"), "199");
}

TEST(UnpackTest, MissingOrUnreadableArchivesAreSilent) {
  TempFolder folder;
  fs::create_directory(folder / "dir.arc");
  // Three paths that cannot be read as an archive: one that does not exist, one that is a folder,
  // and an empty one. Each must end with exit code 0 and no text on either stream.
  for (const std::string& path : {(folder / "missing.arc").string(), (folder / "dir.arc").string(),
                                 std::string()}) {
    const ChildResult result = Unpack(path);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
  // Nothing is left out of this tree, so it also shows that no file or folder was created.
  EXPECT_EQ(TreeBelow(folder.Path(), ""), (Tree{{"dir.arc/", ""}}));
}

TEST(UnpackTest, OnlyTheFirstArgumentIsUnpacked) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "A.arc", ArchiveWriter({{"a", "1"}}).Bytes());
  WriteWholeFileForTest(folder / "B.arc", ArchiveWriter({{"b", "2"}}).Bytes());
  const ChildResult result =
      RunChild({UnpackProgram(), (folder / "A.arc").string(), (folder / "B.arc").string()});
  EXPECT_EQ(result.out, "1 a 1 bytes\r\n");
  // B.arc is a valid archive, so a missing b means that the second argument was not unpacked.
  EXPECT_FALSE(fs::exists(folder / "b"));
}

}  // namespace
}  // namespace btdx

namespace btdx {
namespace {

using namespace btdx::testing;

TEST(SampleTest, TheBundledSampleIsTheWritersAndUnpacks) {
  const std::string sample = ReadWholeFile(fs::path(BTDX_SOURCE_DIR) / "examples/sample.arc");
  // An assertion, because the sizes and contents expected below hold only for the writer's bytes.
  ASSERT_EQ(sample, SampleArchive()) << "rewrite it with build/tests/write_sample";
  // Files are written beside the archive, so a copy is unpacked to keep the source folder
  // unchanged.
  TempFolder folder;
  WriteWholeFileForTest(folder / "sample.arc", sample);
  const ChildResult result = Unpack((folder / "sample.arc").string());
  EXPECT_EQ(result.out,
            "1 readme.txt 42 bytes\r\n2 docs\\guide.txt 48 bytes\r\n"
            "3 docs\\notes\\todo.txt 21 bytes\r\n4 data\\numbers.bin 8 bytes\r\n");
  EXPECT_EQ(ReadWholeFile(folder / "docs/notes/todo.txt"), "- nothing left to do\n");
}

}  // namespace
}  // namespace btdx
