// windows/README.txt, the text that the Windows zip ships, followed from top
// to bottom under Wine as a new user would. The zip's files are laid out in
// the folder where its first command is typed (C:\Tools\btdx, on the
// prefix's drive C:), and every command that the text shows after a prompt
// ("  C:\Tools\btdx> ") is run with cmd.exe in the folder that its prompt
// names, in order, each on what the ones before it made: it must exit with
// 0, print the lines that the text shows under it ("..." for any run of
// lines) and nothing on standard error. Runs when BTDX_WINDOWS_PROGRAM names
// the Windows program (scripts/test-win32 sets it); the programs beside it
// are the ones that the zip ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/printed_examples.h"
#include "support/temp_folder.h"
#include "support/wine_path.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

// A command typed at a prompt, the folder that the prompt names, and the
// lines shown under it.
struct PromptExample {
  std::string folder;
  std::string command;
  std::string out;
};

const std::regex& PromptLine() {
  static const std::regex prompt(R"(  ([A-Za-z]:\\[^>]*)> ?(.*))");
  return prompt;
}

// The text's lines indented by two blanks that start with a prompt are
// typed; the lines indented so under one, up to the next prompt or a line
// that is not indented, are what it prints.
std::vector<PromptExample> PromptExamples(const std::string& text) {
  std::vector<PromptExample> examples;
  std::istringstream in(text);
  bool printing = false;
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    std::smatch prompt;
    if (std::regex_match(line, prompt, PromptLine())) {
      examples.push_back({prompt[1], prompt[2], {}});
      printing = true;
    } else if (printing && line.starts_with("  ")) {
      examples.back().out += line.substr(2) + "\n";
    } else {
      printing = false;
    }
  }
  return examples;
}

// The folders at the top of drive C: that the examples name ("C:\Unpacked"
// in a command, "C:\Tools" in a prompt), as Wine keeps them below the
// prefix's drive_c.
std::set<std::string> TopFoldersOnDriveC(const std::vector<PromptExample>& examples) {
  static const std::regex onDriveC(R"([Cc]:\\([^\\\s"<>|]+))");
  std::set<std::string> folders;
  for (const PromptExample& example : examples) {
    for (const std::string& text : {example.folder + "\\", example.command}) {
      for (auto match = std::sregex_iterator(text.begin(), text.end(), onDriveC);
           match != std::sregex_iterator(); ++match) {
        folders.insert((*match)[1]);
      }
    }
  }
  return folders;
}

bool IsTheSystemsOwn(std::string folder) {
  std::transform(folder.begin(), folder.end(), folder.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return folder == "windows" || folder == "users" || folder == "programdata" ||
         folder.starts_with("program files");
}

// The Windows path's folder below the prefix.
fs::path OnDriveC(const fs::path& driveC, const std::string& windowsPath) {
  std::string relative = windowsPath.substr(3);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return driveC / relative;
}

TEST(WindowsReadmeTest, EveryCommandRunsAsPrintedInOrderUnderWine) {
  const char* program = std::getenv("BTDX_WINDOWS_PROGRAM");
  if (!program) GTEST_SKIP() << "BTDX_WINDOWS_PROGRAM is not set";
  const fs::path programs = fs::path(program).parent_path();
  const char* prefixVariable = std::getenv("WINEPREFIX");
  const fs::path prefix = prefixVariable ? fs::path(prefixVariable) : programs / "wine-prefix";
  const fs::path driveC = prefix / "drive_c";
  const fs::path source(BTDX_SOURCE_DIR);

  const std::vector<PromptExample> examples =
      PromptExamples(ReadWholeFile(source / "windows/README.txt"));
  ASSERT_FALSE(examples.empty());
  for (const PromptExample& example : examples) {
    ASSERT_TRUE(example.folder.starts_with("C:\\")) << example.folder << "> " << example.command;
    // Each command runs from a batch file, where "%" does not mean what it
    // means at the prompt.
    ASSERT_EQ(example.command.find('%'), std::string::npos) << example.command;
  }
  const std::set<std::string> topFolders = TopFoldersOnDriveC(examples);
  const auto clear = [&] {
    for (const std::string& folder : topFolders) fs::remove_all(driveC / folder);
  };
  for (const std::string& folder : topFolders) {
    ASSERT_FALSE(IsTheSystemsOwn(folder)) << "the examples would change C:\\" << folder;
  }
  clear();  // what a run that was stopped half way left

  // The zip, unpacked where the first command is typed (scripts/package
  // makes it of these files, and scripts/test-package checks its list).
  const fs::path zipFolder = OnDriveC(driveC, examples.front().folder);
  fs::create_directories(zipFolder / "sample");
  for (const char* shipped : {"btdx.exe", "btdx-unpack.exe"}) {
    fs::copy_file(programs / shipped, zipFolder / shipped);
  }
  fs::copy_file(source / "windows/README.txt", zipFolder / "README.txt");
  fs::copy_file(source / "LICENSE", zipFolder / "LICENSE.txt");
  fs::copy_file(source / "examples/sample.arc", zipFolder / "sample/sample.arc");

  const std::string wineRun = (source / "scripts/wine-run").string();
  const std::string cmd = (driveC / "windows/system32/cmd.exe").string();
  TempFolder scratch;
  for (const PromptExample& example : examples) {
    const fs::path batch = scratch / "command.cmd";
    WriteWholeFileForTest(batch, "@echo off\r\ncd /d " + example.folder + "\r\n" +
                                     example.command + "\r\n");
    const ChildResult result = RunChild({wineRun, cmd, "/c", WindowsPathOf(batch.string())});
    const std::string typed = example.folder + "> " + example.command;
    EXPECT_EQ(result.exitCode, 0) << typed << "\n" << result.err;
    EXPECT_TRUE(PrintedAsShown(example.out, result.out))
        << typed << "\nshown:\n" << example.out << "printed:\n" << result.out;
    EXPECT_EQ(result.err, "") << typed;
  }
  clear();
}

// The rule for what the text shows: two blanks, a prompt, the command; the
// lines indented alike under it are its output, up to the next prompt or a
// line that is not indented.
TEST(WindowsReadmeTest, PromptsAndTheLinesUnderThem) {
  const std::vector<PromptExample> examples = PromptExamples(
      "Some text.\r\n"
      "  C:\\Tools\\btdx> btdx.exe list a.arc\r\n"
      "  a.txt\r\n"
      "    indented.txt\r\n"
      "  C:\\> echo x> C:\\Out\\x.txt\r\n"
      "\r\n"
      "  not under a command\r\n"
      "  D:\\Data>btdx.exe verify b.arc\r\n"
      "  1 entries, 0 damaged, 0 unsafe\r\n"
      "Text again.\r\n"
      "  ...\r\n");
  ASSERT_EQ(examples.size(), 3u);
  EXPECT_EQ(examples[0].folder, "C:\\Tools\\btdx");
  EXPECT_EQ(examples[0].command, "btdx.exe list a.arc");
  EXPECT_EQ(examples[0].out, "a.txt\n  indented.txt\n");
  EXPECT_EQ(examples[1].folder, "C:\\");
  EXPECT_EQ(examples[1].command, "echo x> C:\\Out\\x.txt");
  EXPECT_EQ(examples[1].out, "");
  EXPECT_EQ(examples[2].folder, "D:\\Data");
  EXPECT_EQ(examples[2].command, "btdx.exe verify b.arc");
  EXPECT_EQ(examples[2].out, "1 entries, 0 damaged, 0 unsafe\n");
  EXPECT_EQ(TopFoldersOnDriveC(examples), (std::set<std::string>{"Tools", "Out"}));
}

}  // namespace
}  // namespace btdx
