// How btdx lays out --help: "-j, --jobs N" in a left column as wide as the
// widest of its command, each option's text on the same line whatever its
// length (the terminal folds it), and a PATH that a command needs shown as
// needed even where -T may stand for it.
#pragma once

#include <CLI/CLI.hpp>

#include <set>
#include <string>

namespace btdx::cli {

class HelpLayout : public CLI::Formatter {
 public:
  HelpLayout();

  // Shows `positional` in the usage line as needed ("PATH...", not
  // "[PATH...]"); the command checks for it itself.
  void ShowAsNeeded(const CLI::Option* positional) { needed_.insert(positional); }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
  std::string make_option(const CLI::Option* option, bool positional) const override;
  std::string make_option_name(const CLI::Option* option, bool positional) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_usage(const CLI::Option* option) const override;
  std::string make_subcommand(const CLI::App* command) const override;

 private:
  std::string Line(const std::string& left, const std::string& text) const;

  std::set<const CLI::Option*> needed_;
  // The left column's width for the help being made.
  mutable size_t width_ = 0;
};

}  // namespace btdx::cli
