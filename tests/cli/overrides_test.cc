// btdx overrides in the test's own process, on every system the suite runs
// on: the paths that several sources provide under the path rule that
// extraction follows there (on Windows without regard to case, levels
// joined by "\"), as text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "support/archive_writer.h"
#include "support/in_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kFoldsCase = true;
constexpr const char* kSeparator = "\\";
#else
constexpr bool kFoldsCase = false;
constexpr const char* kSeparator = "/";
#endif

class OverridesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveWriter({{"docs\\guide.txt", "one"}, {"readme.txt", "one"}, {"only-first.txt", "1"}, {"clash", "file"}})
        .WriteTo(folder_ / "first.arc");
    ArchiveWriter({{"DOCS\\Guide.txt", "two", true}, {"readme.txt", "two"}, {"clash\\in.txt", "below"}})
        .WriteTo(folder_ / "second.arc");
    fs::create_directories(folder_ / "loose" / "docs");
    WriteWholeFileForTest(folder_ / "loose" / "docs" / "guide.txt", "loose");
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  TempFolder folder_;
};

TEST_F(OverridesTest, ListsEachPathThatSeveralSourcesProvide) {
  const std::string first = Path("first.arc"), second = Path("second.arc"), loose = Path("loose");
  const std::string docs = std::string("docs") + kSeparator + "guide.txt";
  const struct {
    const char* title;
    std::vector<std::string> sources;
    std::string out;
  } cases[] = {
      {"two archives: a later file shows, a later folder where a file stands does not",
       {first, second},
       "clash\n  " + first + "#4 (shown)\n  " + second + " (folder)\n" +
           (kFoldsCase ? docs + "\n  " + first + "#1\n  " + second + "#1 (shown)\n" : std::string()) +
           "readme.txt\n  " + first + "#2\n  " + second + "#2 (shown)\n"},
      {"in the other order: the folder stands, the later file does not",
       {second, first},
       std::string(kFoldsCase ? "DOCS" + std::string(kSeparator) + "Guide.txt\n  " + second + "#1\n  " + first +
                                    "#1 (shown)\n"
                              : "") +
           "clash\n  " + second + " (folder) (shown)\n  " + first + "#4\n" + "readme.txt\n  " + second + "#2\n  " +
           first + "#2 (shown)\n"},
      {"a folder over an archive",
       {first, loose},
       docs + "\n  " + first + "#1\n  " + loose + kSeparator + docs + " (shown)\n"},
      {"one source overrides nothing", {first}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"overrides"};
    arguments.insert(arguments.end(), c.sources.begin(), c.sources.end());
    const CommandOutcome outcome = RunInProcess(arguments);
    EXPECT_EQ(outcome.exitCode, cli::kDone) << c.title << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.title;
    EXPECT_EQ(outcome.err, "") << c.title;
  }
}

TEST_F(OverridesTest, JsonHoldsTheSameAsTheText) {
  const std::string first = Path("first.arc"), loose = Path("loose");
  const CommandOutcome outcome = RunInProcess({"overrides", "--json", first, loose});
  EXPECT_EQ(outcome.exitCode, cli::kDone) << outcome.err;
  // Paths in JSON strings have each "\" doubled.
  const auto json = [](std::string text) {
    for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2)) text.insert(at, "\\");
    return text;
  };
  const std::string docs = json(std::string("docs") + kSeparator + "guide.txt");
  EXPECT_EQ(outcome.out, "{\"sources\":[\"" + json(first) + "\",\"" + json(loose) + "\"],\"overrides\":[\n" +
                             "{\"path\":\"" + docs + "\",\"providers\":[{\"source\":\"" + json(first) +
                             "\",\"kind\":\"file\",\"entry\":1,\"origin\":\"" + json(first) + "#1\"}," +
                             "{\"source\":\"" + json(loose) + "\",\"kind\":\"file\",\"origin\":\"" +
                             json(loose + kSeparator) + docs + "\"}],\"shown\":1}\n]}\n");
  const CommandOutcome none = RunInProcess({"overrides", "--json", first});
  EXPECT_EQ(none.out, "{\"sources\":[\"" + json(first) + "\"],\"overrides\":[]}\n");
}

TEST_F(OverridesTest, ASourceThatCannotBeReadPrintsNothing) {
  for (const std::string& missing : {Path("missing.arc"), Path("loose/docs/guide.txt")}) {
    const CommandOutcome outcome = RunInProcess({"overrides", Path("first.arc"), missing});
    EXPECT_EQ(outcome.exitCode, cli::kUsage) << missing;
    EXPECT_EQ(outcome.out, "") << missing;
    EXPECT_NE(outcome.err.find(missing), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(RunInProcess({"overrides"}).exitCode, cli::kUsage);
}

}  // namespace
}  // namespace btdx
