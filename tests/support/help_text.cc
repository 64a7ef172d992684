/*
 * Runs the program for its help text and picks command and option names out of such text. Both
 * readers go line by line: commands are known by the heading above them, options by a leading
 * dash.
 */
#include "support/help_text.h"

#include <regex>
#include <sstream>

#include "support/child_process.h"

namespace btdx::testing {
namespace {

std::string Trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> HelpCommands(const std::string& help) {
  std::vector<std::string> commands;
  bool below = false;
  for (const std::string& line : Lines(help)) {
    const std::string trimmed = Trimmed(line);
    const bool heading = !trimmed.empty() && trimmed.back() == ':' && !line.starts_with(' ');
    if (heading) {
      // Leaves out the first letter to match "Commands:" and "commands:" alike; another heading
      // ends the section.
      below = trimmed.find("ommands") != std::string::npos;
    } else if (trimmed.empty()) {
      below = false;
    } else if (below && line.starts_with(' ')) {
      commands.push_back(trimmed.substr(0, trimmed.find_first_of(" \t")));
    }
  }
  return commands;
}

std::set<std::string> HelpOptions(const std::string& help) {
  // A dash counts only at the start or after a blank, comma, bracket or bar, so "-o, --output"
  // gives both names, while the "-b" in "--size=a-b" is not taken.
  static const std::regex option(R"((^|[\s,\[|])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
  std::set<std::string> options;
  for (const std::string& line : Lines(help)) {
    const std::string trimmed = Trimmed(line);
    // Skips running text, where an option may be mentioned without being listed.
    if (!trimmed.starts_with('-')) continue;
    // Two blanks part the option from what it does.
    const std::string named = trimmed.substr(0, trimmed.find("  "));
    for (auto it = std::sregex_iterator(named.begin(), named.end(), option); it != std::sregex_iterator(); ++it) {
      options.insert((*it)[2].str());
    }
  }
  return options;
}

std::string BtdxHelp(const std::string& command) {
  std::vector<std::string> arguments;
  if (!command.empty()) arguments.push_back(command);
  arguments.push_back("--help");
  return RunBtdx(arguments).out;
}

}  // namespace btdx::testing
