// What `btdx --help` and `btdx COMMAND --help` say, read the way a person
// reads them, for the tests that hold the manual page and the shell
// completion to the program: the names of the commands, and the options.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace btdx::testing {

// The commands that a help text lists: the first word of each line below a
// heading that names commands ("Commands:", "Subcommands:"), up to the
// next heading or blank line.
std::vector<std::string> HelpCommands(const std::string& help);

// Every option that a help text offers: the words that start with "-"
// before the description on each line that starts with an option
// ("-l,--long", "-C, --directory DIR", "--json").
std::set<std::string> HelpOptions(const std::string& help);

// The help of the built btdx: of the program, or of one command.
std::string BtdxHelp(const std::string& command = {});

}  // namespace btdx::testing
