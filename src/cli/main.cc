// btdx: lists, checks and extracts BTDX archives of the general-files kind.
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  btdx::cli::Console console{std::cout, std::cerr};
  return btdx::cli::RunCommandLine(arguments, console);
}
