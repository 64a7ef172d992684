// The built program with POSIX paths and file names that are not UTF-8.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

TEST(UnpackTest, HostileNamesWriteNothingOutsideTheArchiveFolder) {
  TempFolder outer;
  fs::create_directories(outer / "in/deep");
  WriteWholeFileForTest(outer / "in/deep/Main.arc",
                        ArchiveWriter({{"..\\..\\evil.txt", "x"}, {"..\\up.txt", "y"}}).Bytes());
  const ChildResult result = Unpack((outer / "in/deep/Main.arc").string());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(TreeBelow(outer.Path(), "in/deep/Main.arc"), (Tree{{"in/", ""}, {"in/deep/", ""}}));
  EXPECT_EQ(result.out, "1 ..\\..\\evil.txt 1 bytes\r\n2 ..\\up.txt 1 bytes\r\n");
}


TEST(UnpackTest, RelativeArchivePathsUnpackBesideTheArchive) {
  struct Case { std::string workingFolder; std::string archivePath; };
  for (const Case& c : std::vector<Case>{{"sub", "Main.arc"},
                                         {"sub", "./Main.arc"},
                                         {"", "sub/Main.arc"},
                                         {"sub/x", "../Main.arc"},
                                         {"", "sub//Main.arc"}}) {
    TempFolder folder;
    fs::create_directories(folder / "sub/x");
    WriteWholeFileForTest(folder / "sub/Main.arc", ArchiveWriter({{"d\\e.txt", "e"}}).Bytes());
    ChildOptions options;
    options.workingFolder = folder.Path() / c.workingFolder;
    const ChildResult result = Unpack(c.archivePath, options);
    EXPECT_EQ(result.out, "1 d\\e.txt 1 bytes\r\n") << c.archivePath;
    EXPECT_EQ(ReadWholeFile(folder / "sub/d/e.txt"), "e") << c.archivePath;
  }
}


TEST(UnpackTest, NamesThatAreNotUtf8KeepTheirBytes) {
  TempFolder folder;
  // A folder and a stored name in GBK bytes, which are not valid UTF-8.
  const std::string gbkFolder = "\xb1\xed\xb8\xf1";
  const std::string gbkName = "\xc4\xda\\\xb4\xe6.txt";
  fs::create_directory(folder.Path() / gbkFolder);
  const fs::path archive = folder.Path() / gbkFolder / "Main.arc";
  WriteWholeFileForTest(archive, ArchiveWriter({{gbkName, "gbk"}}).Bytes());
  const ChildResult result = Unpack(archive.string());
  EXPECT_EQ(result.out, "1 " + gbkName + " 3 bytes\r\n");
  EXPECT_EQ(ReadWholeFile(folder.Path() / gbkFolder / "\xc4\xda" / "\xb4\xe6.txt"), "gbk");
}


}  // namespace
}  // namespace btdx
