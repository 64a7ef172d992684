// btdx overrides in the test's own process, on every system the suite runs
// on: the paths that several sources provide under the path rule that
// extraction follows there (on Windows without regard to case, levels
// joined by "\"), as text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "platform/text/code_page_encoder.h"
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

// A path as the system spells it, from UTF-8.
fs::path PathOfUtf8(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The path of a file below `top` as the system names it, in UTF-8 where
// the system names files in UTF-16, levels joined by its separator.
std::string NameBelow(const fs::path& top, const fs::path& file) {
  const std::u8string relative = file.lexically_relative(top).u8string();
  std::string name(reinterpret_cast<const char*>(relative.data()), relative.size());
#ifdef _WIN32
  for (char& c : name) c = c == '/' ? '\\' : c;
#endif
  return name;
}

// An archive's entry and a folder's file, laid over one another as mount
// layers them: they are one path exactly where extracting the archive and
// then copying the folder over it leaves one file, and the path is named as
// extraction named that file. Stored names are code-page bytes, the
// folder's names UTF-8 as the system takes them.
TEST_F(OverridesTest, AnEntryAndAFileMeetWhereExtractionWritesThemToOneFile) {
  const uint32_t codePage = platform::CodePageEncoder::System().codePage();
  enum class Meet { kNowhere, kWhereCaseFolds, kEverywhere, kWhereTheSystemReads1252 };
  const struct {
    const char* title;
    std::string stored;  // the entry's stored name
    std::string loose;   // the folder's file, UTF-8, "/" between levels
    std::string names;   // --names, if any
    Meet meet;
  } cases[] = {
      {"1252 stored, read in the system code page", "caf\xe9.txt", "caf\xc3\xa9.txt", "", Meet::kWhereTheSystemReads1252},
      {"1252 stored, decoded by --names", "caf\xe9.txt", "caf\xc3\xa9.txt", "cp1252", Meet::kEverywhere},
      {"1252 case twins, decoded", "\xc9T\xc9.txt", "\xc3\xa9t\xc3\xa9.txt", "cp1252", Meet::kWhereCaseFolds},
      {"1252 folder and file names of other cases, decoded", "R\xe9sum\xe9\\A.txt", "r\xc3\xa9sum\xc3\xa9/a.txt",
       "windows-1252", Meet::kWhereCaseFolds},
      {"1252 names that differ in more than case", "caf\xe9.txt", "cafe.txt", "cp1252", Meet::kNowhere},
      {"GBK levels, decoded", "\xd6\xd0\xce\xc4\\\xc3\xfb.txt", "\xe4\xb8\xad\xe6\x96\x87/\xe5\x90\x8d.txt", "gbk",
       Meet::kEverywhere},
      {"GBK whose second bytes are those of a separator, decoded", "\x95\x5c\xb1\x5c.txt",
       "\xe6\x98\x9e\xe7\x9b\xb6.txt", "gbk", Meet::kEverywhere},
      {"GBK not decoded is not the folder's text", "\xd6\xd0\xce\xc4.txt", "\xe4\xb8\xad\xe6\x96\x87.txt", "",
       Meet::kNowhere},
      {"ASCII case twins", "Docs\\README.txt", "docs/readme.TXT", "", Meet::kWhereCaseFolds},
      {"Greek case twins in UTF-8, decoded", "\xce\x91\xce\x92\xce\x93.txt", "\xce\xb1\xce\xb2\xce\xb3.txt", "utf-8",
       Meet::kWhereCaseFolds},
  };
  int run = 0;
  for (const auto& c : cases) {
    if (c.meet == Meet::kWhereTheSystemReads1252 && kFoldsCase && codePage != 1252) continue;
    const bool meets = c.meet == Meet::kEverywhere || (c.meet == Meet::kWhereCaseFolds && kFoldsCase) ||
                       (c.meet == Meet::kWhereTheSystemReads1252 && kFoldsCase);
    const fs::path caseFolder = folder_ / ("case" + std::to_string(run++));
    const fs::path archive = caseFolder / "names.arc", loose = caseFolder / "loose", layered = caseFolder / "layered";
    fs::create_directories(loose);
    ArchiveWriter({{c.stored, "archive"}}).WriteTo(archive);
    const fs::path looseFile = loose / PathOfUtf8(c.loose);
    fs::create_directories(looseFile.parent_path());
    WriteWholeFileForTest(looseFile, "loose");

    std::vector<std::string> extract = {"extract", "-C", layered.string()};
    std::vector<std::string> overrides = {"overrides"};
    for (auto* arguments : {&extract, &overrides}) {
      if (!c.names.empty()) arguments->insert(arguments->end(), {"--names", c.names});
    }
    extract.push_back(archive.string());
    overrides.insert(overrides.end(), {archive.string(), loose.string()});

    const CommandOutcome extracted = RunInProcess(extract);
    ASSERT_EQ(extracted.exitCode, cli::kDone) << c.title << ": " << extracted.err;
    const std::vector<fs::path> written = FilesBelow(layered);
    ASSERT_EQ(written.size(), 1u) << c.title;
    const fs::path landing = layered / PathOfUtf8(c.loose);
    const bool lands = fs::exists(landing);
    CopyOver(loose, layered);
    const std::vector<fs::path> left = FilesBelow(layered);
    EXPECT_EQ(left.size(), lands ? 1u : 2u) << c.title;
    EXPECT_EQ(lands, meets) << c.title << ": extraction and the folder meet where the table says";

    const CommandOutcome outcome = RunInProcess(overrides);
    EXPECT_EQ(outcome.exitCode, cli::kDone) << c.title << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << c.title;
    const std::string expected = lands ? NameBelow(layered, written.front()) + "\n  " + archive.string() + "#1\n  " +
                                             loose.string() + kSeparator + NameBelow(loose, looseFile) + " (shown)\n"
                                       : "";
    EXPECT_EQ(outcome.out, expected) << c.title;
    if (lands) {
      EXPECT_EQ(ReadWholeFile(left.front()), "loose") << c.title << ": the later source's bytes are left";
    }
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
