/*
 * Reports on standard error, then aborts, which skips the exit hooks still waiting.
 */
#include "support/exit_hooks.h"

#include <cstdio>
#include <cstdlib>

namespace btdx::testing {

void Say(const std::string& words) { std::fputs(words.c_str(), stderr); }

void AbortOnExit() {
  Say("the process took the exit path\n");
  std::abort();
}

}  // namespace btdx::testing
