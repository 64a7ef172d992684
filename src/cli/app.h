// The btdx command line: its commands, --help and --version.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace btdx::cli {

// Parses the arguments (without the program's name), runs the command they
// name and returns the exit code.
int RunCommandLine(const std::vector<std::string>& arguments, Console& console);

}  // namespace btdx::cli
