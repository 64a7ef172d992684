// Output folders and output paths with the system's own separator, "\".
#include <gtest/gtest.h>

#include "archive/output_path.h"
#include "platform/files/file.h"

namespace btdx {
namespace {

TEST(WindowsOutputPathTest, OutputFolderIsTheFolderThatHoldsTheArchive) {
  struct Case { const char* archive; const char* folder; };
  for (const Case& c : std::vector<Case>{
           {"C:\\Work\\Data\\Main.arc", "C:\\Work\\Data"},
           {"C:\\Main.arc", "C:"},
           {"C:\\Work\\Data\\", "C:\\Work"},
           {"\\\\srv\\share\\Main.arc", "\\\\srv\\share"},
           {".\\Main.arc", "."},
           {"Main.arc", "."},       // a bare name unpacks into the current folder
           {"sub/Main.arc", "."},   // "/" is an ordinary byte here
           {"\xb1\\\\x.arc", "\xb1\\"},  // the byte 0x5C counts even after a lead byte
       }) {
    EXPECT_EQ(OutputFolderOf(c.archive), Text(c.folder)) << c.archive;
  }
  EXPECT_EQ(OutputPathOf("C:\\Work", "docs\\guide\\intro.txt"),
            Text("C:\\Work\\docs\\guide\\intro.txt"));
}

TEST(WindowsOutputPathTest, LevelsThatWouldLeaveTheOutputFolder) {
  for (const char* name : {
           "..", "a\\..\\..\\x", "a/../x",      // parent levels, either separator
           "C:\\x", "C:x", "x\\C:", "a:b",      // a drive prefix, or a stream of a file
           "...", "x\\.. \\y", ". .", ".. .",   // the system strips trailing dots and blanks
           "con", "NUL.txt", "x\\Aux", "com1", "LPT9.log", "prn .txt", "CONOUT$",  // devices
           "COM\xb9", "lpt\xb3.txt", "com\xc2\xb2",  // superscript numbers, in a code page or UTF-8
       }) {
    EXPECT_TRUE(StoredNameLeavesFolder(name)) << name;
  }
  for (const char* name : {"x", "a..b", "..a", "a..", ".\\x", "\\x", "a\\\\b", "x\\", "",
                           ".", "console", "com10", "nul_x", "conx.txt", "lpt", "comX",
                           "com\xb9\xb9", "com\xc2\xb4"}) {
    EXPECT_FALSE(StoredNameLeavesFolder(name)) << name;
  }
}

}  // namespace
}  // namespace btdx
