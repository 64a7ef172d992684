#include "cli/app.h"

#include <CLI/CLI.hpp>

#include "cli/exit_code.h"
#include "cli/extract_command.h"

namespace btdx::cli {

namespace {
constexpr const char* kVersion = "btdx 1.0.0";
}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, Console& console) {
  CLI::App app{"Lists, checks and extracts BTDX archives of the general-files kind.", "btdx"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  int exitCode = kDone;
  // Each command adds itself here: AddListCommand(app, console, exitCode) and the like.
  AddExtractCommand(app, console, exitCode);
  try {
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return app.exit(error, console.out, console.err) == 0 ? kDone : kUsage;
  }
  return exitCode;
}

}  // namespace btdx::cli
