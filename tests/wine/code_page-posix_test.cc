// The Windows unpacker under Wine on archives whose paths the system code
// page cannot hold. The program takes its command line in that code page
// (GetCommandLineA), where the system writes "?" or a look-alike for such a
// character, so the path names another file or none: the program says so
// in one line instead of passing over the archive without a word. Wine
// takes the code page from the locale: under LC_ALL=C.UTF-8 it is 1252,
// which has no Greek and no Chinese, and the path given on the POSIX side
// reaches the command line as UTF-16 in full. Runs when
// BTDX_WINDOWS_PROGRAM names the Windows program (scripts/test-win32 sets
// it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/archive_cases.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/wine_path.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

ChildResult UnpackUnderWineInCodePage1252(const std::string& program, const fs::path& archive) {
  const std::string wineRun = std::string(BTDX_SOURCE_DIR) + "/scripts/wine-run";
  return RunChild({"/usr/bin/env", "LC_ALL=C.UTF-8", wineRun, program,
                   WindowsPathOf(archive.string())});
}

TEST(WineCodePageTest, AnArchivePathOutsideTheCodePageGetsOneLineAndNothingElse) {
  const char* program = std::getenv("BTDX_WINDOWS_PROGRAM");
  if (!program) GTEST_SKIP() << "BTDX_WINDOWS_PROGRAM is not set";
  // The folder and the file as the system writes them in code page 1252.
  struct Case {
    const char* title;
    std::string folder;
    std::string file;
    std::string written;
  } const cases[] = {
      {"a folder in Greek", "Ελληνικά", "Main.arc", "????????\\Main.arc"},
      {"a file named in Chinese", "docs", "档案.arc", "docs\\??.arc"},
      {"a folder within a folder", "Ελληνικά/档案", "Main.arc", "????????\\??\\Main.arc"},
      // Ā is written A: the archive that stands at that path is not opened.
      {"a look-alike in its place", "Āland", "Main.arc", "Aland\\Main.arc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder outer;
    const fs::path folder = outer / c.folder;
    fs::create_directories(folder);
    WriteWholeFileForTest(folder / c.file, SampleArchive());
    // At the path with the look-alikes of the last case.
    fs::create_directories(outer / "Aland");
    WriteWholeFileForTest(outer / "Aland/Main.arc", SampleArchive());
    const ChildResult result = UnpackUnderWineInCodePage1252(program, folder / c.file);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "btdx-unpack: not opened, its path has characters outside code page 1252 (btdx "
              "extract opens it): " +
                  WindowsPathOf(outer.Path().string()) + "\\" + c.written + "\n");
    Tree untouched = {{"Aland/", ""}, {"Aland/Main.arc", SampleArchive()}};
    for (fs::path level; const fs::path& name : fs::path(c.folder)) {
      untouched[(level /= name).string() + "/"];
    }
    EXPECT_EQ(TreeBelow(outer.Path(), c.folder + "/" + c.file), untouched) << "nothing is written";
  }
}

// A path whose characters the code page holds unpacks as before: the
// listing, no line on standard error, the files beside the archive.
TEST(WineCodePageTest, AnArchivePathInsideTheCodePageUnpacksAsBefore) {
  const char* program = std::getenv("BTDX_WINDOWS_PROGRAM");
  if (!program) GTEST_SKIP() << "BTDX_WINDOWS_PROGRAM is not set";
  TempFolder native;
  WriteWholeFileForTest(native / "Main.arc", SampleArchive());
  const ChildResult expected = RunChild({UnpackProgram(), (native / "Main.arc").string()});
  ASSERT_FALSE(expected.out.empty());
  TempFolder outer;
  const fs::path folder = outer / "café déjà vu";
  fs::create_directories(folder);
  WriteWholeFileForTest(folder / "Main.arc", SampleArchive());
  const ChildResult result = UnpackUnderWineInCodePage1252(program, folder / "Main.arc");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, expected.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(TreeBelow(folder, "Main.arc"), TreeBelow(native.Path(), "Main.arc"));
}

}  // namespace
}  // namespace btdx
