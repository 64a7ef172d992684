// Exit hooks for tests of code that can take the program's exit path.
#pragma once

#include <string>

namespace btdx::testing {

// Writes `words` to standard error as they are.
void Say(const std::string& words);

// The exit path ends the process quietly with code 0, which a test program
// would take for success; installed as the first hook, this says so and
// aborts instead, so that the test fails.
void AbortOnExit();

}  // namespace btdx::testing
