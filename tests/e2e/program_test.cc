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
    options.timeoutSeconds = 20;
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

TEST(ProgramTest, WithAnArchiveOnATerminalItWaitsForEnter) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "x.arc", "not an archive");
  ChildOptions waiting;
  waiting.input = StandardInput::kTerminal;
  waiting.timeoutSeconds = 2;
  EXPECT_TRUE(RunChild({UnpackProgram(), (folder / "x.arc").string()}, waiting).timedOut);

  ChildOptions pressingEnter = waiting;
  pressingEnter.typed = "\n";
  pressingEnter.timeoutSeconds = 60;
  const ChildResult result = RunChild({UnpackProgram(), (folder / "x.arc").string()}, pressingEnter);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace btdx
