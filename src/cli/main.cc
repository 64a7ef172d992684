// btdx: lists, checks and extracts BTDX archives of the general-files kind.
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/process/program_arguments.h"
#include "platform/process/standard_streams.h"

int main(int argc, char** argv) {
  // The streams are used by the C++ library alone: no need to keep them in
  // step with C's, which makes long listings much faster.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments = btdx::platform::ProgramArguments(argc, argv);
  btdx::cli::Console console{std::cout, std::cerr,
                             btdx::platform::IsTerminal(btdx::platform::StandardStream::kError),
                             btdx::platform::IsTerminal(btdx::platform::StandardStream::kOutput)};
  return btdx::cli::RunCommandLine(arguments, console);
}
