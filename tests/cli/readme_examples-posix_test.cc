// The README's examples, followed from top to bottom as a new user would:
// in a folder that holds the repository's examples/ folder, each command
// run in turn with the built programs first on the PATH, printing what the
// README shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/printed_examples.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

TEST(ReadmeTest, EveryExampleRunsAsPrintedInOrder) {
  // The embedding examples need the installed library: the library's
  // tests run them.
  const std::vector<PrintedExample> examples = PrintedExamples(
      WithoutSection(ReadWholeFile(fs::path(BTDX_SOURCE_DIR) / "README.md"), "## Embedding"));
  ASSERT_FALSE(examples.empty());
  TempFolder folder;
  fs::create_directory(folder / "examples");
  fs::copy_file(fs::path(BTDX_SOURCE_DIR) / "examples/sample.arc", folder / "examples/sample.arc");
  RunPrintedExamples(examples, folder.Path());
}

// The runner's own rule for what an example shows: "..." takes any run of
// lines, and nothing else is loose.
TEST(ReadmeTest, ElidedLinesMatchAnyRunAndNothingElse) {
  struct Case {
    const char* shown;
    const char* printed;
    bool matches;
  } const cases[] = {
      {"a\n...\nz\n", "a\nz\n", true},
      {"a\n...\nz\n", "a\nb\nc\nz\n", true},
      {"a\n...\nz\n", "a\nb\n", false},
      {"a\nz\n", "a\nb\nz\n", false},
      {"a\n", "a", false},
      {"a\nb\n", "a\r\nb\r\n", true},
      {"", "", true},
      {"", "x\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintedAsShown(c.shown, c.printed), c.matches) << c.shown << "|" << c.printed;
}

}  // namespace
}  // namespace btdx
