/*
 * Measures a command's options and subcommands, then pads each help line to the width found.
 * make_help stores that width in width_ and hands over to CLI11's own make_help, which calls the
 * other overrides back; those that build a line pad it through Line, so the measuring must come
 * first.
 */
#include "cli/help_layout.h"

#include <algorithm>

namespace btdx::cli {

HelpLayout::HelpLayout() {
  label("SUBCOMMAND", "COMMAND");
  label("Positionals", "Arguments");
}

std::string HelpLayout::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  size_t widest = 0;
  for (const CLI::Option* option : app->get_options()) {
    // An empty group hides an option or subcommand from the help, so it must not widen the column.
    if (option->get_group().empty()) continue;
    widest = std::max(widest, (make_option_name(option, option->get_positional()) +
                               (option->get_positional() ? "" : make_option_opts(option))).size());
  }
  // The empty filter asks for the subcommands declared; the overload without arguments gives only
  // those parsed.
  for (const CLI::App* command : app->get_subcommands({})) {
    if (!command->get_group().empty()) widest = std::max(widest, command->get_name().size());
  }
  // Two spaces of indent and two of gap: "-j, --jobs N" as the widest has 12 characters, so texts
  // start after 16.
  width_ = widest + 4;
  return CLI::Formatter::make_help(app, std::move(name), mode);
}

std::string HelpLayout::Line(const std::string& left, const std::string& text) const {
  std::string line = "  " + left;
  // A left text wider than measured still gets two spaces before its description.
  if (!text.empty()) line += std::string(std::max<size_t>(width_, line.size() + 2) - line.size(), ' ') + text;
  // Any line end in a description would part it from its option.
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line + '\n';
}

std::string HelpLayout::make_option(const CLI::Option* option, bool positional) const {
  const std::string left = make_option_name(option, positional) + (positional ? "" : make_option_opts(option));
  return Line(left, make_option_desc(option));
}

std::string HelpLayout::make_option_name(const CLI::Option* option, bool positional) const {
  if (positional) return option->get_name(true, false);
  std::string names;
  for (const std::string& name : option->get_snames()) names += (names.empty() ? "-" : ", -") + name;
  for (const std::string& name : option->get_lnames()) names += (names.empty() ? "--" : ", --") + name;
  return names;
}

std::string HelpLayout::make_option_opts(const CLI::Option* option) const {
  // A type size of 0 marks a flag, which takes no value to show.
  if (option->get_type_size() == 0 || option->get_type_name().empty()) return {};
  return " " + option->get_type_name();
}

std::string HelpLayout::make_option_usage(const CLI::Option* option) const {
  std::string usage = option->get_name(true, false);
  if (option->get_expected_max() >= CLI::detail::expected_max_vector_size) usage += "...";
  return option->get_required() || needed_.contains(option) ? usage : "[" + usage + "]";
}

std::string HelpLayout::make_subcommand(const CLI::App* command) const {
  return Line(command->get_name(), command->get_description());
}

}  // namespace btdx::cli
