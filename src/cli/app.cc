#include "cli/app.h"

#include <CLI/CLI.hpp>

#include "cli/cat_command.h"
#include "cli/create_command.h"
#include "cli/delete_command.h"
#include "cli/diff_command.h"
#include "cli/exit_code.h"
#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "cli/messages.h"
#include "cli/mount_command.h"
#include "cli/verify_command.h"
#include "format/utf8.h"

#include <optional>

namespace btdx::cli {

namespace {
constexpr const char* kVersion = "btdx " BTDX_VERSION;

// Usage errors speak as every other message of the program does.
std::string UsageMessage(const CLI::App* app, const CLI::Error& error) {
  return "btdx: " + format::EscapedForTerminal(error.what()) + "\nRun '" + app->get_name() +
         " --help' for more information.\n";
}

// The command that the first word names, when it is not one that exists:
// said as such rather than as a missing command.
std::optional<std::string> UnknownCommand(const CLI::App& app, const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.starts_with('-')) continue;
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->check_name(argument)) return std::nullopt;
    }
    return argument;
  }
  return std::nullopt;
}

// CLI11 takes an argument written "[...]" for an option of several values
// as a list: the brackets dropped, the rest cut at each comma. A wildcard
// that is one set ("[abc]") or a file named "[a]" must reach the command
// as typed, so such an argument carries a NUL at its end through the
// parse, which no argument of a real command line can hold, and every
// option takes it off before anything else looks at the value.
constexpr char kAsTyped = '\0';

std::vector<std::string> ReversedAndMarked(const std::vector<std::string>& arguments) {
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  for (std::string& argument : reversed) {
    if (argument.size() >= 2 && argument.front() == '[' && argument.back() == ']') argument += kAsTyped;
  }
  return reversed;
}

void TakeMarksOff(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    option->transform([](std::string value) {
      if (!value.empty() && value.back() == kAsTyped) value.pop_back();
      return value;
    });
  }
  for (CLI::App* command : app.get_subcommands({})) TakeMarksOff(*command);
}
}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, Console& console) {
  CLI::App app{"Lists, checks, extracts and writes BTDX archives of the general-files kind.", "btdx"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  app.failure_message(UsageMessage);
  int exitCode = kDone;
  // Each command adds itself here: AddListCommand(app, console, exitCode) and the like.
  AddListCommand(app, console, exitCode);
  AddCatCommand(app, console, exitCode);
  AddVerifyCommand(app, console, exitCode);
  AddExtractCommand(app, console, exitCode);
  AddMountCommand(app, console, exitCode);
  AddCreateCommand(app, console, exitCode);
  AddUpdateCommand(app, console, exitCode);
  AddDeleteCommand(app, console, exitCode);
  AddDiffCommand(app, console, exitCode);
  if (const std::optional<std::string> unknown = UnknownCommand(app, arguments)) {
    std::string known;
    for (const CLI::App* command : app.get_subcommands({})) {
      known += (known.empty() ? "" : ", ") + command->get_name();
    }
    Messages(console).Say("unknown command '" + *unknown + "' (the commands: " + known + ")");
    console.err << "Run 'btdx --help' for more information.\n";
    return kUsage;
  }
  TakeMarksOff(app);
  try {
    std::vector<std::string> reversed = ReversedAndMarked(arguments);
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return app.exit(error, console.out, console.err) == 0 ? kDone : kUsage;
  }
  return exitCode;
}

}  // namespace btdx::cli
