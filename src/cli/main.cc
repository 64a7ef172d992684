// btdx: lists, checks and extracts BTDX archives of the general-files kind.
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/program_arguments.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  // The streams are used by the C++ library alone: no need to keep them in
  // step with C's, which makes long listings much faster.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  btdx::cli::Console console{std::cout, std::cerr,
                             platform::IsTerminal(platform::StandardStream::kError),
                             platform::IsTerminal(platform::StandardStream::kOutput)};
  return btdx::cli::RunCommandLine(arguments, console);
}
