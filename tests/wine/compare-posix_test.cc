// The Windows program under Wine against the native program, archive by
// archive: the same standard output bytes and the same extracted trees.
// Runs when BTDX_WINDOWS_PROGRAM names the Windows program (scripts/test-win32
// sets it); scripts/wine-run starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_cases.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/wine_path.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

struct Outcome {
  ChildResult result;
  Tree tree;
};

Outcome UnpackNatively(const std::string& archiveBytes) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "Main.arc", archiveBytes);
  ChildResult result = RunChild({UnpackProgram(), (folder / "Main.arc").string()});
  return {std::move(result), TreeBelow(folder.Path(), "Main.arc")};
}

Outcome UnpackUnderWine(const std::string& program, const std::string& archiveBytes) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "Main.arc", archiveBytes);
  const std::string wineRun = std::string(BTDX_SOURCE_DIR) + "/scripts/wine-run";
  ChildResult result = RunChild({wineRun, program, WindowsPathOf((folder / "Main.arc").string())});
  return {std::move(result), TreeBelow(folder.Path(), "Main.arc")};
}

void ExpectSameOutcome(const std::string& archiveBytes) {
  const char* program = std::getenv("BTDX_WINDOWS_PROGRAM");
  if (!program) GTEST_SKIP() << "BTDX_WINDOWS_PROGRAM is not set";
  const Outcome native = UnpackNatively(archiveBytes);
  const Outcome windows = UnpackUnderWine(program, archiveBytes);
  EXPECT_TRUE(windows.result.exited);
  EXPECT_EQ(windows.result.exitCode, native.result.exitCode);
  EXPECT_EQ(windows.result.out, native.result.out);
  EXPECT_EQ(windows.result.err, native.result.err);
  EXPECT_EQ(windows.tree, native.tree);
}

class WineComparisonTest : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(WineComparisonTest, SameOutputAndTreeAsTheNativeProgram) {
  ExpectSameOutcome(GetParam().archiveBytes);
}

INSTANTIATE_TEST_SUITE_P(Archives, WineComparisonTest, ::testing::ValuesIn(ArchiveCases()),
                         [](const auto& testInfo) { return testInfo.param.title; });

TEST(WineComparisonTest, TheBundledSample) { ExpectSameOutcome(SampleArchive()); }

// btdx extract of the Windows build (btdx.exe beside the unpacker) under
// Wine against the native one, with two workers (or BTDX_WINDOWS_WORKERS):
// the same exit code and the same tree for every catalogue archive.
Outcome ExtractWith(const std::vector<std::string>& command, const std::string& archiveBytes,
                    bool windows) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "Main.arc", archiveBytes);
  const auto path = [&](const fs::path& p) { return windows ? WindowsPathOf(p) : p.string(); };
  std::vector<std::string> arguments = command;
  const char* workers = std::getenv("BTDX_WINDOWS_WORKERS");
  arguments.insert(arguments.end(), {"extract", "-j", workers && *workers ? workers : "2",
                                     "-C", path(folder / "out"),
                                     path(folder / "Main.arc")});
  ChildResult result = RunChild(arguments);
  return {std::move(result), fs::exists(folder / "out") ? TreeBelow(folder / "out", "") : Tree{}};
}

class WineExtractComparisonTest : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(WineExtractComparisonTest, SameTreeAsTheNativeCommand) {
  const char* program = std::getenv("BTDX_WINDOWS_PROGRAM");
  if (!program) GTEST_SKIP() << "BTDX_WINDOWS_PROGRAM is not set";
  const std::string companion = (fs::path(program).parent_path() / "btdx.exe").string();
  const std::string wineRun = std::string(BTDX_SOURCE_DIR) + "/scripts/wine-run";
  const Outcome native = ExtractWith({BTDX_PROGRAM_PATH}, GetParam().archiveBytes, false);
  const Outcome windows = ExtractWith({wineRun, companion}, GetParam().archiveBytes, true);
  EXPECT_TRUE(windows.result.exited);
  EXPECT_EQ(windows.result.exitCode, native.result.exitCode) << windows.result.err;
  EXPECT_EQ(windows.tree, native.tree);
}

INSTANTIATE_TEST_SUITE_P(Archives, WineExtractComparisonTest, ::testing::ValuesIn(ArchiveCases()),
                         [](const auto& testInfo) { return testInfo.param.title; });

// btdx create of the Windows build under Wine against the native one, on
// one tree that holds what matters to the bytes: stored and packed entries,
// an empty file, an entry of several chunks, nested folders listed in the
// system's order. One comparison: the 32-bit suites run emulated.
TEST(WineCreateComparisonTest, TheSameArchiveBytesAsTheNativeCommand) {
  const char* program = std::getenv("BTDX_WINDOWS_PROGRAM");
  if (!program) GTEST_SKIP() << "BTDX_WINDOWS_PROGRAM is not set";
  const std::string companion = (fs::path(program).parent_path() / "btdx.exe").string();
  const std::string wineRun = std::string(BTDX_SOURCE_DIR) + "/scripts/wine-run";
  TempFolder folder;
  const fs::path tree = folder / "tree";
  std::string text;
  for (uint32_t seed = 1; text.size() < (2u << 20) + 4321; seed = seed * 1103515245 + 12345) {
    text += std::to_string(seed >> 10) + ((seed & 15) == 0 ? "\n" : " ");
  }
  std::string noise(70000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * i * 2654435761u) >> 24);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"readme.txt", "read me\n"}, {"docs/Guide.txt", text.substr(0, 50000)},
      {"docs/deep/er/big.txt", text}, {"data/empty", ""}, {"data/noise.bin", noise},
      {"data/b.txt", "b"}, {"data/A.txt", "a"}};
  for (const auto& [path, bytes] : files) {
    fs::create_directories((tree / path).parent_path());
    WriteWholeFileForTest(tree / path, bytes);
  }
  const char* workers = std::getenv("BTDX_WINDOWS_WORKERS");
  const ChildResult native = RunChild({BTDX_PROGRAM_PATH, "create", "-j", "2", "-C", tree.string(),
                                       (folder / "native.arc").string(), "readme.txt", "docs", "data"});
  ASSERT_EQ(native.exitCode, 0) << native.err;
  const ChildResult windows = RunChild(
      {wineRun, companion, "create", "-j", workers && *workers ? workers : "2", "-C",
       WindowsPathOf(tree.string()), WindowsPathOf((folder / "windows.arc").string()), "readme.txt",
       "docs", "data"});
  EXPECT_EQ(windows.exitCode, 0) << windows.err;
  EXPECT_EQ(ReadWholeFile(folder / "windows.arc"), ReadWholeFile(folder / "native.arc"));
}

// With a terminal as its console, the Windows program reads a line with
// ReadConsoleA after the archive: once the whole listing has come, Enter is
// typed, again every second (Wine drops what was typed before the read
// began), and the program then ends normally; without an argument it ends
// by itself. Nothing here depends on how long Wine takes.
TEST(WineConsoleTest, WithAnArchiveOnAConsoleItEndsOnEnterWithoutOneItEnds) {
  const char* program = std::getenv("BTDX_WINDOWS_PROGRAM");
  if (!program) GTEST_SKIP() << "BTDX_WINDOWS_PROGRAM is not set";
  const std::string listing = UnpackNatively(SampleArchive()).result.out;
  ASSERT_FALSE(listing.empty());
  TempFolder folder;
  WriteWholeFileForTest(folder / "Main.arc", SampleArchive());
  const std::string wineRun = std::string(BTDX_SOURCE_DIR) + "/scripts/wine-run";
  ChildOptions console;
  console.input = StandardInput::kTerminal;
  std::chrono::steady_clock::time_point lastTyped;
  console.typeWhen = [&](const std::string& out, bool /*readingTerminal*/) {
    const auto now = std::chrono::steady_clock::now();
    if (out != listing || now - lastTyped < std::chrono::seconds(1)) return std::string();
    lastTyped = now;
    return std::string("\r");
  };
  const ChildResult withArchive =
      RunChild({wineRun, program, WindowsPathOf((folder / "Main.arc").string())}, console);
  EXPECT_TRUE(withArchive.typedWhen) << withArchive.out;
  EXPECT_FALSE(withArchive.timedOut);
  EXPECT_EQ(withArchive.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(folder / "docs/notes/todo.txt"), "- nothing left to do\n");

  console.typeWhen = nullptr;
  const ChildResult withoutArgument = RunChild({wineRun, program}, console);
  EXPECT_FALSE(withoutArgument.timedOut);
  EXPECT_EQ(withoutArgument.exitCode, 0);
}

}  // namespace
}  // namespace btdx
