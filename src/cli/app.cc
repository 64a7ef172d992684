#include "cli/app.h"

#include <CLI/CLI.hpp>

#include "cli/cat_command.h"
#include "cli/exit_code.h"
#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "cli/verify_command.h"

namespace btdx::cli {

namespace {
constexpr const char* kVersion = "btdx " BTDX_VERSION;

// Usage errors speak as every other message of the program does.
std::string UsageMessage(const CLI::App* app, const CLI::Error& error) {
  return "btdx: " + std::string(error.what()) + "\nRun '" + app->get_name() +
         " --help' for more information.\n";
}
}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, Console& console) {
  CLI::App app{"Lists, checks and extracts BTDX archives of the general-files kind.", "btdx"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  app.failure_message(UsageMessage);
  int exitCode = kDone;
  // Each command adds itself here: AddListCommand(app, console, exitCode) and the like.
  AddListCommand(app, console, exitCode);
  AddCatCommand(app, console, exitCode);
  AddVerifyCommand(app, console, exitCode);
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
