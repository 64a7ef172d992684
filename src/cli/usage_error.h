// What a command line that the parser refused is told, in btdx's own words:
// which command it concerns (whose help the message names), and why.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace btdx::cli {

struct UsageError {
  std::string command;  // the command it concerns; empty for btdx itself
  std::string reason;   // such as "unknown option '--lng' (did you mean '--long'?)"
};

// The usage error that `error` stands for, once `app` has tried to parse
// a command line.
UsageError DescribeParseError(const CLI::App& app, const CLI::ParseError& error);

// The usage error of a first word that names no command.
UsageError UnknownCommand(const CLI::App& app, const std::string& word);

// The commands that the help lists, in its order.
std::vector<std::string> ListedCommands(const CLI::App& app);

// Writes "btdx: [COMMAND: ]REASON" and the line that names the help to
// read, on standard error.
void SayUsageError(const UsageError& error, Console& console);

}  // namespace btdx::cli
