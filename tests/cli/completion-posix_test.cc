// The shell completion of btdx that the packages install, run in bash and
// in zsh against the built program: commands and options as its help
// lists them, folders and files where its arguments want them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/help_text.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

const fs::path kBuild = fs::path(BTDX_PROGRAM_PATH).parent_path();

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Words(const std::vector<std::string>& words) {
  std::string list;
  for (const std::string& word : words) list += " " + Quoted(word);
  return list;
}

// bash as a user's shell has it once the file is loaded: the function that
// `complete -p btdx` names, asked for the last of `words`.
std::string BashScript(const std::vector<std::string>& words) {
  return "source " + Quoted((kBuild / "completion/btdx").string()) +
         "\n"
         "function=$(complete -p btdx) && function=${function#*-F } && function=${function%% *}\n"
         "COMP_WORDS=(" + Words(words) + ")\n"
         "COMP_CWORD=" + std::to_string(words.size() - 1) +
         "\n"
         "COMPREPLY=()\n"
         "\"$function\"\n"
         "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
}

// zsh loads the file from its fpath for the command that its first line
// names, as compinit would map it (compinit itself takes seconds);
// outside the line editor, compadd and _files are stood in for by
// functions that print what they would offer for the word typed.
std::string ZshScript(const std::vector<std::string>& words) {
  return "fpath=(" + Quoted((kBuild / "completion").string()) +
         " $fpath)\n"
         "read -r first < $fpath[1]/_btdx && [[ $first == '#compdef btdx' ]] || exit 3\n"
         "typeset -A _comps=(btdx _btdx)\n"
         "autoload -Uz _btdx\n"
         "compadd() { while [[ $1 != -- ]]; do shift; done; shift;"
         " local w; for w in \"$@\"; do [[ $w == \"$PREFIX\"* ]] && print -r -- $w; done; }\n"
         "_files() { local w; for w in \"$PREFIX\"*(N); do"
         " [[ $1 != -/ || -d $w ]] && print -r -- $w; done; }\n"
         "words=(" + Words(words) + ")\n"
         "CURRENT=${#words}\n"
         "PREFIX=${words[-1]}\n"
         "${_comps[btdx]}\n";
}

enum class Shell { kBash, kZsh };

// What the shell offers for the last of `words`, typed in `folder`.
std::set<std::string> Offered(Shell shell, const std::vector<std::string>& words, const fs::path& folder) {
  const std::string path = "PATH=" + Quoted(kBuild.string()) + ":\"$PATH\"\n";
  ChildOptions options;
  options.workingFolder = folder;
  const ChildResult result =
      shell == Shell::kBash ? RunChild({"/bin/bash", "--norc", "-c", path + BashScript(words)}, options)
                            : RunChild({"/bin/zsh", "-f", "-c", path + ZshScript(words)}, options);
  // Nothing offered ends the completion function with 1: only what it
  // says on standard error tells of a fault.
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.err, "");
  std::set<std::string> offered;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

std::set<std::string> Starting(const std::set<std::string>& words, const std::string& prefix) {
  std::set<std::string> starting;
  for (const std::string& word : words) {
    if (word.starts_with(prefix)) starting.insert(word);
  }
  return starting;
}

class CompletionTest : public ::testing::TestWithParam<Shell> {
 protected:
  void SetUp() override {
    if (GetParam() == Shell::kZsh && !fs::exists("/bin/zsh")) GTEST_SKIP() << "no zsh here";
  }
};

TEST_P(CompletionTest, CommandsAndOptionsAreThoseOfTheHelp) {
  TempFolder folder;
  const std::vector<std::string> listed = HelpCommands(BtdxHelp());
  ASSERT_FALSE(listed.empty());
  const std::set<std::string> commands(listed.begin(), listed.end());
  EXPECT_EQ(Offered(GetParam(), {"btdx", ""}, folder.Path()), commands);
  EXPECT_EQ(Offered(GetParam(), {"btdx", "-"}, folder.Path()), HelpOptions(BtdxHelp()));
  for (const std::string& command : commands) {
    const std::set<std::string> options = HelpOptions(BtdxHelp(command));
    EXPECT_EQ(Offered(GetParam(), {"btdx", command, "-"}, folder.Path()), options) << command;
    EXPECT_EQ(Offered(GetParam(), {"btdx", command, "--"}, folder.Path()), Starting(options, "--")) << command;
    EXPECT_EQ(Offered(GetParam(), {"btdx", command.substr(0, 2)}, folder.Path()), Starting(commands, command.substr(0, 2)))
        << command;
  }
}

TEST_P(CompletionTest, ArgumentsAndValuesGetWhatTheyTake) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "a.arc", "");
  WriteWholeFileForTest(folder / "list.txt", "");
  fs::create_directories(folder / "sub");
  const std::set<std::string> everything = {"a.arc", "list.txt", "sub"};
  const struct {
    const char* title;
    std::vector<std::string> words;
    std::set<std::string> offered;
  } cases[] = {
      {"an archive", {"btdx", "list", ""}, everything},
      {"an archive after options", {"btdx", "list", "-l", "--names", "gbk", "a"}, {"a.arc"}},
      {"a folder to extract into", {"btdx", "extract", "-C", ""}, {"sub"}},
      {"patterns after the archive", {"btdx", "extract", "a.arc", ""}, {}},
      {"the paths to store", {"btdx", "create", "-C", "sub", "new.arc", ""}, everything},
      {"a list of paths", {"btdx", "create", "-T", "l"}, {"list.txt"}},
      {"a level", {"btdx", "create", "--level", ""}, {}},
      {"a pattern to leave out", {"btdx", "update", "--exclude", ""}, {}},
      {"levels to drop", {"btdx", "extract", "--strip-components", ""}, {}},
      {"the second archive to compare", {"btdx", "diff", "a.arc", ""}, everything},
      {"an encoding", {"btdx", "list", "--names", "cp125"}, {"cp1250", "cp1251", "cp1252"}},
      {"the mount's archive", {"btdx", "mount", ""}, everything},
      {"the command that help tells of", {"btdx", "help", "ex"}, {"extract"}},
      {"the mount point", {"btdx", "mount", "a.arc", ""}, {"sub"}},
      {"the mount point after options", {"btdx", "mount", "-f", "--cache", "1M", "a.arc", ""}, {"sub"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Offered(GetParam(), c.words, folder.Path()), c.offered) << c.title;
  }
}

std::string ShellName(const ::testing::TestParamInfo<Shell>& shell) {
  return shell.param == Shell::kBash ? "bash" : "zsh";
}

INSTANTIATE_TEST_SUITE_P(Shells, CompletionTest, ::testing::Values(Shell::kBash, Shell::kZsh), ShellName);

}  // namespace
}  // namespace btdx
