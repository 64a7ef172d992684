// The built program as a user starts it.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;

TEST(ProgramTest, WithoutArgumentsExitsAtOnceSilently) {
  for (StandardInput input : {StandardInput::kNull, StandardInput::kTerminal}) {
    ChildOptions options;
    options.input = input;
    const ChildResult result = RunChild({UnpackProgram()}, options);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(result.timedOut);  // a wait for Enter on the terminal would never end
  }
}

}  // namespace
}  // namespace btdx

namespace btdx {
namespace {

using namespace btdx::testing;

// After the archive the program is seen blocked in a read of its terminal,
// and Enter typed then ends it: shown by the state of the process, not by
// how long it lasted, so a slow machine proves the same.
TEST(ProgramTest, WithAnArchiveOnATerminalItWaitsForEnter) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "x.arc", "not an archive");
  ChildOptions options;
  options.input = StandardInput::kTerminal;
  options.typeWhen = [](const std::string& /*out*/, bool readingTerminal) {
    return readingTerminal ? std::string("\n") : std::string();
  };
  const ChildResult result = RunChild({UnpackProgram(), (folder / "x.arc").string()}, options);
  EXPECT_TRUE(result.typedWhen) << "never seen waiting for the terminal";
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace btdx
