// The built program as a user starts it.
#include <gtest/gtest.h>

#include "support/child_process.h"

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
