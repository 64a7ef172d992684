#include "archive/output_path.h"

#include <gtest/gtest.h>

namespace btdx {
namespace {

// Native paths on this platform use "/"; the rules are those of "\" on
// Windows.
TEST(OutputPathTest, OutputFolderIsTheFolderThatHoldsTheArchive) {
  struct Case { const char* archive; const char* folder; };
  for (const Case& c : std::vector<Case>{
           {"/work/data/Main.arc", "/work/data"},
           {"/Main.arc", ""},              // an archive in the root writes below the root
           {"/work/data/", "/work"},
           {"/work/data//", "/work"},
           {"./Main.arc", "."},
           {"../Main.arc", ".."},
           {"Main.arc", "."},              // a bare name: the current folder
           {"", "."},
           {"//srv/share/Main.arc", "//srv/share"},
           {"a\\b.arc", "."},              // "\" is an ordinary byte in native paths here
       }) {
    EXPECT_EQ(OutputFolderOf(c.archive), Text(c.folder)) << c.archive;
  }
}

TEST(OutputPathTest, StoredLevelsBecomeNativeLevels) {
  EXPECT_EQ(OutputPathOf("/work", "docs\\guide\\intro.txt"), Text("/work/docs/guide/intro.txt"));
  EXPECT_EQ(OutputPathOf("", "a.txt"), Text("/a.txt"));
  EXPECT_EQ(OutputPathOf(".", "a\\\\b\\"), Text("./a//b/"));
}

TEST(OutputPathTest, NamesThatLeadOutOfTheFolder) {
  for (const char* name : {"..", "..\\x", "x\\..", "a\\..\\..\\x", "a/../x", "../x", "x/..",
                           "a\\b/..\\c", "\\..\\x"}) {
    EXPECT_TRUE(StoredNameLeavesFolder(name)) << name;
  }
  for (const char* name : {"x", "...", "a..b", "..a", "a..", ".\\x", "\\x", "a\\\\b", "x\\", ""}) {
    EXPECT_FALSE(StoredNameLeavesFolder(name)) << name;
  }
}

}  // namespace
}  // namespace btdx
