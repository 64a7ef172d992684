#include "cli/app.h"

#include <CLI/CLI.hpp>

#include "cli/apply_command.h"
#include "cli/cat_command.h"
#include "cli/create_command.h"
#include "cli/delete_command.h"
#include "cli/diff_command.h"
#include "cli/exit_code.h"
#include "cli/extract_command.h"
#include "cli/help_layout.h"
#include "cli/list_command.h"
#include "cli/messages.h"
#include "cli/mount_command.h"
#include "cli/overrides_command.h"
#include "cli/usage_error.h"
#include "cli/verify_command.h"
#include "platform/trees/mounted_tree.h"

#include <memory>
#include <optional>

namespace btdx::cli {

namespace {
constexpr const char* kVersion = "btdx " BTDX_VERSION;

// The first word that is not an option, when it names no command that the
// help lists (nor one that this system leaves out of it).
std::optional<std::string> UnknownFirstWord(const CLI::App& app, const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.starts_with('-')) continue;
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->check_name(argument)) return std::nullopt;
    }
    return argument;
  }
  return std::nullopt;
}

// btdx help [COMMAND]: what --help prints, of btdx or of the command.
void AddHelpCommand(CLI::App& app, Console& console, int& exitCode) {
  auto asked = std::make_shared<std::string>();
  CLI::App* help = app.add_subcommand("help", "Print the commands, or what COMMAND takes (as --help does)");
  help->add_option("COMMAND", *asked, "The command to tell of");
  help->callback([&app, asked, &console, &exitCode] {
    const CLI::App* about = &app;
    if (!asked->empty()) {
      about = nullptr;
      for (const CLI::App* command : app.get_subcommands({})) {
        if (command->check_name(*asked)) about = command;
      }
      if (about == nullptr) {
        UsageError error = UnknownCommand(app, *asked);
        error.command = "help";
        SayUsageError(error, console);
        exitCode = kUsage;
        return;
      }
    }
    const std::string name = about == &app ? app.get_name() : app.get_name() + " " + about->get_name();
    console.out << about->get_formatter()->make_help(about, name, CLI::AppFormatMode::Normal);
    console.out.flush();
    exitCode = kDone;
  });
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
  return RunCommandLine(arguments, console, platform::MountingBuiltIn());
}

int RunCommandLine(const std::vector<std::string>& arguments, Console& console, bool mounting) {
  CLI::App app{"Lists, checks, extracts and writes BTDX archives of the general-files kind.", "btdx"};
  auto layout = std::make_shared<HelpLayout>();
  // Set before the commands are added: each takes its parent's.
  app.formatter(layout);
  app.set_version_flag("-V,--version", kVersion);
  app.require_subcommand(1);
  int exitCode = kDone;
  AddListCommand(app, console, exitCode);
  AddCatCommand(app, console, exitCode);
  AddVerifyCommand(app, console, exitCode);
  AddExtractCommand(app, console, exitCode);
  CLI::App* mount = AddMountCommand(app, console, exitCode, *layout);
  AddOverridesCommand(app, console, exitCode);
  AddCreateCommand(app, console, exitCode);
  AddUpdateCommand(app, console, exitCode, *layout);
  AddDeleteCommand(app, console, exitCode);
  AddApplyCommand(app, console, exitCode);
  AddDiffCommand(app, console, exitCode);
  AddHelpCommand(app, console, exitCode);
  for (CLI::App* command : app.get_subcommands({})) command->group("Commands");
  // Where the system cannot mount, the help does not offer it; the command
  // still says why when it is typed.
  if (!mounting) mount->group("");
  if (const std::optional<std::string> unknown = UnknownFirstWord(app, arguments)) {
    SayUsageError(UnknownCommand(app, *unknown), console);
    return kUsage;
  }
  TakeMarksOff(app);
  try {
    std::vector<std::string> reversed = ReversedAndMarked(arguments);
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    console.out << app.help();
    console.out.flush();
    return kDone;
  } catch (const CLI::CallForVersion&) {
    console.out << kVersion << '\n';
    console.out.flush();
    return kDone;
  } catch (const CLI::ParseError& error) {
    SayUsageError(DescribeParseError(app, error), console);
    return kUsage;
  }
  return exitCode;
}

}  // namespace btdx::cli
