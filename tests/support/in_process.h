// btdx's command line run in the test's own process, with its output and
// errors captured (for test programs that link the command line).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/console.h"

namespace btdx::testing {

struct CommandOutcome {
  int exitCode;
  std::string out;
  std::string err;
};

inline CommandOutcome RunInProcess(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  cli::Console console{out, err};
  const int exitCode = cli::RunCommandLine(arguments, console);
  return {exitCode, out.str(), err.str()};
}

}  // namespace btdx::testing
