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

}  // namespace
}  // namespace btdx::cli
