/*
 * Rewords the errors of CLI11 and prints them. DescribeParseError finds the command that was being
 * parsed, and Reason picks a wording by the type of the exception, falling back to the parser's
 * own text. Reason also reads the leftover arguments from the app, so the app must still hold the
 * state of the failed parse. UnknownCommand fills the same struct without a parse error, and
 * SayUsageError prints either.
 */
#include "cli/usage_error.h"

#include <CLI/CLI.hpp>

#include <optional>

#include "cli/messages.h"
#include "cli/near_miss.h"

namespace btdx::cli {
namespace {

// An argument as typed: the mark that the parse carries on some comes off.
std::string AsTyped(std::string argument) {
  // Command line arguments are C strings and cannot hold a NUL themselves, so dropping one loses
  // nothing that was typed.
  if (!argument.empty() && argument.back() == '\0') argument.pop_back();
  return argument;
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

std::string MeantHint(const std::optional<std::string>& meant) {
  return meant ? " (did you mean " + Quoted(*meant) + "?)" : "";
}

// Every name of every option that `command` takes, with its dashes.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    // CLI11 keeps names without their dashes. They are put back because NearMiss compares them
    // with the word as typed.
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

bool LooksLikeAnOption(const std::string& argument) {
  return argument.size() > 1 && argument.front() == '-' && argument != "--";
}

// The arguments that no option or argument of `scope` took.
std::string Extras(const CLI::App& scope, std::vector<std::string> extras) {
  for (std::string& extra : extras) extra = AsTyped(extra);
  // The first leftover that looks like an option decides the message, since words after it may
  // only be its values. The other leftovers are listed only when there is no such option.
  for (const std::string& extra : extras) {
    if (!LooksLikeAnOption(extra)) continue;
    // Cuts "--lng=3" to "--lng"; without a "=" the whole word stays.
    const std::string name = extra.substr(0, extra.find('='));
    return "unknown option " + Quoted(name) + MeantHint(NearMiss(name, OptionNames(scope)));
  }
  std::string listed;
  for (const std::string& extra : extras) listed += " " + Quoted(extra);
  return (extras.size() == 1 ? "unexpected argument" : "unexpected arguments") + listed;
}

std::string CommandsText(const CLI::App& app) {
  std::string known;
  for (const std::string& command : ListedCommands(app)) known += (known.empty() ? "" : ", ") + command;
  return known;
}

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

const CLI::Option* OptionNamed(const CLI::App& scope, const std::string& name) {
  for (const CLI::Option* option : scope.get_options()) {
    if (option->check_name(name)) return option;
  }
  return nullptr;
}

std::string Reason(const CLI::App& app, const CLI::App& scope, const CLI::ParseError& error) {
  const std::string text = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::vector<std::string> extras = scope.remaining();
    // The leftovers may be held by the app or another subcommand instead of this one; `true` makes
    // the search recursive.
    if (extras.empty()) extras = app.remaining(true);
    if (!extras.empty()) return Extras(scope, extras);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    // The same object means that no subcommand was parsed, so what is missing is taken to be the
    // command.
    if (&scope == &app) {
      // "btdx --lng": the option is what went wrong, not the missing command.
      const std::vector<std::string> extras = app.remaining();
      if (!extras.empty() && LooksLikeAnOption(AsTyped(extras.front()))) return Extras(app, extras);
      return "a command is needed: one of " + CommandsText(app);
    }
    const std::string suffix = " is required";
    // "ARCHIVE is required" becomes "missing ARCHIVE".
    if (text.ends_with(suffix)) return "missing " + text.substr(0, text.size() - suffix.size());
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // The parser's text is expected to start with the option's name and a colon. If that names no
    // option of this command, or one without a type name, the fallback at the end is used.
    const std::string name = text.substr(0, text.find(':'));
    if (const CLI::Option* option = OptionNamed(scope, name); option != nullptr && !option->get_type_name().empty()) {
      return name + " needs a value: " + option->get_type_name();
    }
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    const std::string word = " excludes ";
    if (const size_t at = text.find(word); at != std::string::npos) {
      // "--a excludes --b" becomes "--a and --b do not go together".
      return text.substr(0, at) + " and " + text.substr(at + word.size()) + " do not go together";
    }
  }
  return LowerFirst(text);
}

}  // namespace

std::vector<std::string> ListedCommands(const CLI::App& app) {
  std::vector<std::string> commands;
  // The empty filter asks for every registered subcommand; a call without an argument gives only
  // those that were parsed.
  for (const CLI::App* command : app.get_subcommands({})) {
    // CLI11 hides a subcommand with an empty group from the help, so it is not suggested either.
    if (!command->get_group().empty()) commands.push_back(command->get_name());
  }
  return commands;
}

UsageError DescribeParseError(const CLI::App& app, const CLI::ParseError& error) {
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  // With several subcommands parsed, the first one is taken.
  const CLI::App& scope = parsed.empty() ? app : *parsed.front();
  return {parsed.empty() ? std::string() : scope.get_name(), Reason(app, scope, error)};
}

UsageError UnknownCommand(const CLI::App& app, const std::string& word) {
  const std::optional<std::string> meant = NearMiss(word, ListedCommands(app));
  // A close match replaces the list of commands, which is shown only when there is nothing to
  // suggest.
  return {{}, "unknown command " + Quoted(word) +
                  (meant ? MeantHint(meant) : " (the commands: " + CommandsText(app) + ")")};
}

void SayUsageError(const UsageError& error, Console& console) {
  // The reason may quote what the user typed, so it goes through Say to be escaped. The line after
  // it adds only the command name.
  Messages(console).Say((error.command.empty() ? "" : error.command + ": ") + error.reason);
  console.err << "Run 'btdx" << (error.command.empty() ? "" : " " + error.command)
              << " --help' for more information.\n";
}

}  // namespace btdx::cli
