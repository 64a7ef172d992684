#include "platform/process/program_arguments.h"

namespace btdx::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path PathOfArgument(const std::string& argument) { return argument; }

}  // namespace btdx::platform
