// The btdx command line: its commands, --help and --version.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace btdx::cli {

// Parses the arguments (without the program's name), runs the command they
// name and returns the exit code.
int RunCommandLine(const std::vector<std::string>& arguments, Console& console);

// The same where `mounting` tells whether the system can mount (the help
// offers mount only where it can).
int RunCommandLine(const std::vector<std::string>& arguments, Console& console, bool mounting);

}  // namespace btdx::cli
