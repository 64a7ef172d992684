// The README's "Embedding" examples, run as printed: the library installed
// by `cmake --install` into a prefix of the test's own, found by
// pkg-config, the examples compiled against it and run on the sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/printed_examples.h"
#include "support/temp_folder.h"

namespace btdx::lib {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

TEST(EmbeddingTest, TheReadmesExamplesBuildAgainstTheInstalledLibraryAndRunAsPrinted) {
  const std::string readme = ReadWholeFile(fs::path(BTDX_SOURCE_DIR) / "README.md");
  const std::vector<PrintedExample> examples = PrintedExamples(SectionOf(readme, "## Embedding"));
  ASSERT_GE(examples.size(), 6u);
  TempFolder folder;
  const fs::path prefix = folder / "prefix";
  for (const char* component : {"library", "development"}) {
    const ChildResult installed = RunChild({BTDX_CMAKE_COMMAND, "--install", BTDX_BUILD_DIR, "--prefix",
                                            prefix.string(), "--component", component});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  }
  fs::create_directory(folder / "work");
  fs::copy(fs::path(BTDX_SOURCE_DIR) / "examples", folder / "work" / "examples");
  // The children find the library where it was installed; nothing else
  // of this process reads these variables.
  ::setenv("PKG_CONFIG_PATH", (prefix / BTDX_INSTALL_LIBDIR / "pkgconfig").c_str(), 1);
  ::setenv("LD_LIBRARY_PATH", (prefix / BTDX_INSTALL_LIBDIR).c_str(), 1);
  RunPrintedExamples(examples, folder / "work");
}

}  // namespace
}  // namespace btdx::lib
