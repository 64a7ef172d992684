// The built program with POSIX paths and file names that are not UTF-8.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

// Each test writes an archive into a temporary folder of its own, runs the program on it in a
// child process, and compares the listing, the notices or the files left on disk. A backslash in a
// stored name separates folder levels, which appear on disk as real folders. The listing on
// standard output names an entry even when its file is refused or fails; the reason for a failed
// write goes to standard error, and the exit code stays 0.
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


// The notice gives the system's own words for the failure.
TEST(UnpackTest, AFileThatCannotBeCreatedIsNamedWithTheSystemsReason) {
  struct Case { std::string inTheWay; std::string storedName; int error; };
  // A trailing slash puts a folder in the way, otherwise a plain file. A folder at d/f cannot be
  // opened for writing (EISDIR); a file at d cannot be passed through as a folder (ENOTDIR).
  for (const Case& c : std::vector<Case>{{"d/f/", "d\\f", EISDIR},
                                         {"d", "d\\f", ENOTDIR}}) {
    TempFolder folder;
    if (c.inTheWay.back() == '/') {
      fs::create_directories(folder / c.inTheWay);
    } else {
      WriteWholeFileForTest(folder / c.inTheWay, "in the way");
    }
    WriteWholeFileForTest(folder / "Main.arc", ArchiveWriter({{c.storedName, "x"}}).Bytes());
    const ChildResult result = Unpack((folder / "Main.arc").string());
    EXPECT_EQ(result.err, "btdx-unpack: not written, " +
                              std::generic_category().message(c.error) + ": " + c.storedName +
                              "\n")
        << c.inTheWay;
  }
}

// A file-size limit stands in for a full disk: with SIGXFSZ ignored, the
// write past the limit fails with EFBIG, after the bytes below the limit
// were written.
TEST(UnpackTest, AFileWrittenShortKeepsItsBytesAndIsNamedWithTheSystemsReason) {
  TempFolder folder;
  const std::string big(200 * 1024, 'b');
  WriteWholeFileForTest(folder / "Main.arc",
                        ArchiveWriter({{"big.bin", big}, {"small.txt", "small"}}).Bytes());
  // bash counts the limit in KiB.
  const ChildResult result =
      RunChild({"/bin/bash", "-c", "ulimit -f 100 && trap '' XFSZ && exec \"$0\" \"$1\"",
                UnpackProgram(), (folder / "Main.arc").string()});
  // An ignored signal stays ignored across exec, so the shell's trap holds in the program too.
  // Without it SIGXFSZ would end the process and this check would fail.
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "1 big.bin 200 KB\r\n2 small.txt 5 bytes\r\n");
  EXPECT_EQ(result.err, "btdx-unpack: not written in full, " +
                            std::generic_category().message(EFBIG) + ": big.bin\n");
  // Of the 204,800 bytes stored, the first 102,400 fit below the limit and must stay on disk. The
  // limit counts for each file by itself, so small.txt is still written whole.
  EXPECT_EQ(ReadWholeFile(folder / "big.bin"), big.substr(0, 100 * 1024));
  EXPECT_EQ(ReadWholeFile(folder / "small.txt"), "small");
}

// Every row names the same sub/Main.arc from a different working folder, and the output must land
// in sub each time, not in the working folder. An empty working folder in a row stands for the
// temporary folder itself.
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
  // The backslash between the byte pairs is a separator, so this name gives a folder of two bytes
  // and a file below it. Both must reach the disk and the listing byte for byte, without
  // conversion.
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
