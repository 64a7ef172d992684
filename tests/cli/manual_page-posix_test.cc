// The manual page of btdx against the built program: a section for every
// command that `btdx --help` lists, every option of `btdx COMMAND --help`
// written in its command's section (and nothing there that the command
// does not take), and every example run as printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/help_text.h"
#include "support/printed_examples.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

std::string Page() { return ReadWholeFile(fs::path(BTDX_SOURCE_DIR) / "man/btdx.1.md"); }

// The page's sections of one level ("# " or "## "), by title: each runs to
// the next heading of that level or above.
std::map<std::string, std::string> Sections(const std::string& page, const std::string& level) {
  std::map<std::string, std::string> sections;
  std::string* open = nullptr;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(level)) {
      open = &sections[line.substr(level.size())];
      continue;
    }
    if (line.starts_with("#") && line.find(' ') <= level.size() - 1) open = nullptr;
    if (open != nullptr) *open += line + "\n";
  }
  return sections;
}

// The command sections: those of level 2 within COMMANDS.
std::map<std::string, std::string> CommandSections() {
  return Sections(Sections(Page(), "# ")["COMMANDS"], "## ");
}

// Whether `text` names `option` as a word of its own ("-C" is not in "Ctrl-C").
bool Mentions(const std::string& text, const std::string& option) {
  const std::regex word("(^|[^A-Za-z0-9-])" + option + "($|[^A-Za-z0-9-])");
  return std::regex_search(text, word);
}

// The options that a section describes: the bold options that open a line.
std::set<std::string> DescribedOptions(const std::string& section) {
  static const std::regex term(R"(\*\*(--?[A-Za-z0-9][A-Za-z0-9-]*)\*\*)");
  std::set<std::string> options;
  std::istringstream in(section);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("**-")) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), term); it != std::sregex_iterator(); ++it) {
      options.insert((*it)[1].str());
    }
  }
  return options;
}

TEST(ManualPageTest, EveryCommandHasASectionAndNoOtherDoes) {
  const std::vector<std::string> listed = HelpCommands(BtdxHelp());
  ASSERT_FALSE(listed.empty()) << "no commands found in btdx --help:\n" << BtdxHelp();
  std::set<std::string> sections;
  for (const auto& [title, text] : CommandSections()) sections.insert(title);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), sections);
}

TEST(ManualPageTest, EachCommandsOptionsAreThoseItsSectionDescribes) {
  const std::set<std::string> everywhere = HelpOptions(BtdxHelp());
  ASSERT_FALSE(everywhere.empty()) << BtdxHelp();
  const std::string general = Sections(Page(), "# ")["OPTIONS"];
  for (const std::string& option : everywhere) {
    EXPECT_TRUE(Mentions(general, option)) << option << " of btdx --help is not in OPTIONS";
  }
  std::map<std::string, std::string> sections = CommandSections();
  for (const std::string& command : HelpCommands(BtdxHelp())) {
    const std::string help = BtdxHelp(command);
    std::set<std::string> taken = HelpOptions(help);
    ASSERT_FALSE(taken.empty()) << command << ": no options found in its help:\n" << help;
    for (const std::string& option : taken) {
      if (everywhere.contains(option)) continue;
      EXPECT_TRUE(Mentions(sections[command], option)) << command << " " << option << " is not in its section";
    }
    for (const std::string& option : DescribedOptions(sections[command])) {
      EXPECT_TRUE(taken.contains(option) || everywhere.contains(option))
          << command << ": its section describes " << option << ", which btdx " << command << " --help does not list";
    }
  }
}

// In order, in a folder that holds the sample archive, with the built
// program first on the PATH.
TEST(ManualPageTest, EveryExampleRunsAsPrinted) {
  const std::vector<PrintedExample> examples = PrintedExamples(Sections(Page(), "# ")["EXAMPLES"]);
  ASSERT_FALSE(examples.empty());
  TempFolder folder;
  fs::copy_file(fs::path(BTDX_SOURCE_DIR) / "examples/sample.arc", folder / "sample.arc");
  RunPrintedExamples(examples, folder.Path());
}

}  // namespace
}  // namespace btdx
