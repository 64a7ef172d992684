// btdx extract on Windows, where the system takes names without regard to
// case for every letter, not ASCII alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/exit_code.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx::cli {
namespace {

namespace fs = std::filesystem;

// "Ä.txt" then "ä.txt", stored in UTF-8: one file on Windows, with the
// later record's bytes, whichever worker writes which.
void ExpectOneFileWithTheLaterBytes(const std::string& workers) {
  testing::TempFolder folder;
  testing::ArchiveWriter({{"\xc3\x84.txt", "first"}, {"\xc3\xa4.txt", "second"}}).WriteTo(folder / "a.arc");
  std::ostringstream out, err;
  Console console{out, err};
  const int code = RunCommandLine({"extract", "-j", workers, "--names", "utf-8", "-C",
                                   (folder / "out").string(), (folder / "a.arc").string()},
                                  console);
  EXPECT_EQ(code, kDone) << err.str();
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder / "out")) files.push_back(item.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(testing::ReadWholeFile(files[0]), "second");
}

TEST(ExtractWindowsTest, NamesThatDifferInTheCaseOfAnyLetterAreOneFile) {
  ExpectOneFileWithTheLaterBytes("1");
}

TEST(ExtractWindowsTest, NamesThatDifferInTheCaseOfAnyLetterAreOneFileWithTwoWorkers) {
  ExpectOneFileWithTheLaterBytes("2");
}

// One name of 32,767 levels, on the worker's stack (the size the program's
// threads get): the levels are tried one after the other, never by
// recursing into the parent. A file stands at the first level, so every
// level is refused at once and no deep tree is left to remove.
TEST(ExtractWindowsTest, ANameOfTheMostLevelsIsRefusedWithoutRecursion) {
  testing::TempFolder folder;
  std::string levels;
  for (int i = 0; i < 32767; ++i) levels += "a\\";
  testing::ArchiveWriter({{levels + "f", "deep"}, {"after.txt", "after"}}).WriteTo(folder / "a.arc");
  fs::create_directories(folder / "out");
  testing::WriteWholeFileForTest(folder / "out" / "a", "in the way");
  std::ostringstream out, err;
  Console console{out, err};
  const int code = RunCommandLine(
      {"extract", "-q", "-j", "1", "-C", (folder / "out").string(), (folder / "a.arc").string()}, console);
  EXPECT_EQ(code, kSomeFailed);
  EXPECT_NE(err.str().find("entry 1 "), std::string::npos) << err.str().substr(0, 200);
  EXPECT_EQ(testing::ReadWholeFile(folder / "out" / "after.txt"), "after");
}

}  // namespace
}  // namespace btdx::cli
