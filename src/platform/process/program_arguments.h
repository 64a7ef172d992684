// The program's command line as UTF-8 text, and paths made from it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace btdx::platform {

// The arguments after the program's name. On Windows they come from the
// UTF-16 command line (argv holds them in the ANSI code page, where names
// in other scripts are lost); on POSIX they are argv's bytes.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The path that an argument names: UTF-8 on Windows, the bytes as they are
// on POSIX.
std::filesystem::path PathOfArgument(const std::string& argument);

}  // namespace btdx::platform
