// btdx extract run in this process on archives from the test writer: the
// tree it leaves, its messages and exit codes, with one worker and with two.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/app.h"
#include "cli/exit_code.h"
#include "cli/extract_command.h"
#include "platform/files/file.h"
#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx::cli {
namespace {

using testing::ArchiveWriter;
using testing::RecordClaims;
using testing::StoredFile;
using testing::TempFolder;
using testing::Tree;
namespace fs = std::filesystem;

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

// A line end at the close of the text adds no empty line, so "a\n" gives one line and empty text
// gives none. ExpectEveryCase counts on this when it compares the number of lines with the number
// of expected messages.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Levels joined with the platform's separator.
std::string Shown(const std::string& withSlashes) {
  std::string shown = withSlashes;
  for (char& c : shown) {
    if (c == '/') c = platform::PathSeparator();
  }
  return shown;
}

// Files ("a/b") and folders ("a/") put in place before an extraction.
void PutTree(const fs::path& folder, const Tree& tree) {
  // The order of the entries does not matter, since create_directories accepts levels that are
  // already there. A folder is known by its closing "/" alone, and its content is ignored.
  for (const auto& [path, content] : tree) {
    if (path.ends_with('/')) {
      fs::create_directories(folder / path);
    } else {
      fs::create_directories((folder / path).parent_path());
      testing::WriteWholeFileForTest(folder / path, content);
    }
  }
}

// Puts the prefix before each path but adds no entry for the prefix folder itself. Cases adds
// "out/", or "new/" and "new/deeper/", by hand.
Tree WithPrefix(const std::string& prefix, const Tree& tree) {
  Tree prefixed;
  for (const auto& [path, content] : tree) prefixed[prefix + path] = content;
  return prefixed;
}

const std::string kGuide = "Each stored file is written below the folder.\n";
// The length is given because the first byte is a zero: built from the literal alone, the string
// would end there and be empty. The line ends in it would show up any text-mode conversion on the
// way to disk.
const std::string kBinary("\x00\x01\r\n\n\r\xff\xfe", 8);

// The order here is the record order, which the -v cases expect in their output and messages. The
// third field says whether an entry is stored packed; entries that leave it out are stored as they
// are.
std::vector<StoredFile> Sound() {
  return {{"readme.txt", "read me\n"},
          {"docs\\Guide.txt", kGuide, true},
          {"data\\bytes.bin", kBinary, true},
          {"empty.txt", ""},
          {"docs\\deep\\er\\x", std::string(5000, 'x'), true}};
}

// Each folder level is an entry of its own, ending in "/" with no content, so "docs\\deep\\er\\x"
// needs three of them besides the file. It must stay below kGuide and kBinary, since these
// constants are initialized from top to bottom and it copies both.
const Tree kSoundTree = {{"readme.txt", "read me\n"},
                         {"docs/", ""},
                         {"docs/Guide.txt", kGuide},
                         {"data/", ""},
                         {"data/bytes.bin", kBinary},
                         {"empty.txt", ""},
                         {"docs/deep/", ""},
                         {"docs/deep/er/", ""},
                         {"docs/deep/er/x", std::string(5000, 'x')}};

// One row of the table, filled in by position, so a new field in the middle shifts the values in
// every row. The expected results hold for any number of workers; the count is passed to
// ExpectEveryCase and is not part of a row.
struct ExtractCase {
  const char* title;
  std::vector<StoredFile> files;
  std::vector<std::string> arguments;  // options and patterns; -C and the archive are added
  Tree before;                         // below the output folder's parent
  std::string into = "out";            // the output folder, below the test's folder
  int exitCode;
  Tree after;                          // everything below the test's folder but the archive
  std::vector<std::string> errors;     // a part of each line on standard error, in order
  std::string out;                     // standard output
};

std::vector<ExtractCase> Cases() {
  const Tree soundOut = WithPrefix("out/", kSoundTree);
  // Entries of `more` replace those with the same path, which is how the -k cases turn the content
  // of "out/readme.txt" into "mine". The tree is taken by value, so soundOut stays as it is for
  // the next row.
  auto with = [](Tree tree, const Tree& more) {
    for (const auto& [path, content] : more) tree[path] = content;
    return tree;
  };
  // RecordClaims makes a record say something untrue about its offset, packed size or size, in
  // that order. In the overlap case "a" holds 3 bytes but claims 6, so it runs on into "b" and
  // gives "abcdef", while "c" claims 2 of its 4 bytes and gives "gh". Where a path is recorded
  // twice, the entry takes the place of the later record: "a\\1" is record 2 and 4, so -v lists it
  // last.
  return {
      {"stored and packed entries in levels", Sound(), {}, {}, "out", kDone,
       with(soundOut, {{"out/", ""}}), {}, ""},
      {"-C to a folder that is not there yet", Sound(), {}, {}, "new/deeper", kDone,
       with(WithPrefix("new/deeper/", kSoundTree), {{"new/", ""}, {"new/deeper/", ""}}), {}, ""},
      {"patterns pick whole names, any case, either separator", Sound(), {"DOCS/*", "*.BIN"}, {},
       "out", kDone,
       {{"out/", ""}, {"out/docs/", ""}, {"out/docs/Guide.txt", kGuide}, {"out/data/", ""},
        {"out/data/bytes.bin", kBinary}, {"out/docs/deep/", ""}, {"out/docs/deep/er/", ""},
        {"out/docs/deep/er/x", std::string(5000, 'x')}},
       {}, ""},
      {"a pattern that matches nothing: a message, exit 1, the rest extracted", Sound(),
       {"readme.txt", "*.gif"}, {}, "out", kSomeFailed,
       {{"out/", ""}, {"out/readme.txt", "read me\n"}}, {"no entry matches *.gif"}, ""},
      {"existing files are replaced", Sound(), {}, {{"out/readme.txt", "mine"}}, "out", kDone,
       with(soundOut, {{"out/", ""}}), {}, ""},
      {"-k keeps existing files and passes over their entries silently", Sound(), {"-k"},
       {{"out/readme.txt", "mine"}, {"out/docs/Guide.txt", "mine too"}}, "out", kDone,
       with(soundOut, {{"out/", ""}, {"out/readme.txt", "mine"}, {"out/docs/Guide.txt", "mine too"}}),
       {}, ""},
      {"-k with -v names each kept file, in record order", Sound(), {"-k", "-v"},
       {{"out/readme.txt", "mine"}, {"out/docs/Guide.txt", "mine too"}}, "out", kDone,
       with(soundOut, {{"out/", ""}, {"out/readme.txt", "mine"}, {"out/docs/Guide.txt", "mine too"}}),
       {"readme.txt: kept as it was", Shown("docs/Guide.txt") + ": kept as it was"},
       Shown("data/bytes.bin\nempty.txt\ndocs/deep/er/x\n")},
      {"-v gives each written path in record order; -q silences it",
       {{"b\\2", "2"}, {"a\\1", "1"}, {"c", "3"}, {"a\\1", "one"}}, {"-v"}, {}, "out", kDone,
       {{"out/", ""}, {"out/a/", ""}, {"out/b/", ""}, {"out/a/1", "one"}, {"out/b/2", "2"},
        {"out/c", "3"}},
       {}, Shown("b/2\nc\na/1\n")},
      {"-q silences -v", {{"b\\2", "2"}}, {"-v", "-q"}, {}, "out", kDone,
       {{"out/", ""}, {"out/b/", ""}, {"out/b/2", "2"}}, {}, ""},
      {"the later record wins",
       {{"same.txt", "first"}, {"other", "o"}, {"SAME.txt", "upper"}, {"same.txt", "second", true}},
       {}, {}, "out", kDone,
       platform::PathSeparator() == '\\'
           ? Tree{{"out/", ""}, {"out/other", "o"}, {"out/same.txt", "second"}}
           : Tree{{"out/", ""}, {"out/other", "o"}, {"out/SAME.txt", "upper"}, {"out/same.txt", "second"}},
       {}, ""},
      {"stored records that overlap or leave gaps each give their own bytes",
       {{"a", "abc", false, RecordClaims{{}, {}, 6}}, {"b", "def"},
        {"c", "ghij", false, RecordClaims{{}, {}, 2}}, {"d", "kl"}},
       {}, {}, "out", kDone,
       {{"out/", ""}, {"out/a", "abcdef"}, {"out/b", "def"}, {"out/c", "gh"}, {"out/d", "kl"}},
       {}, ""},
      {"damaged entries write nothing and leave the earlier files",
       {{"good.txt", "good"},
        {"short.txt", "cut", true, RecordClaims{{}, {}, 10}},
        {"far.txt", "far", false, RecordClaims{1 << 20, {}, {}}},
        {"cut.bin", std::string(5000, 'c'), true, RecordClaims{{}, 8, {}}},
        {"long.txt", "longer than said", true, RecordClaims{{}, {}, 4}}},
       {}, {{"out/short.txt", "earlier"}, {"out/far.txt", "earlier"}}, "out", kSomeFailed,
       {{"out/", ""}, {"out/good.txt", "good"}, {"out/short.txt", "earlier"}, {"out/far.txt", "earlier"}},
       {"entry 2 short.txt: inflates to 3 bytes, not its size of 10",
        "entry 3 far.txt: out of bounds", "entry 4 cut.bin: stream cut short",
        "entry 5 long.txt: inflates to more than its size of 4 bytes",
        "4 entries not written: damaged"},
       ""},
      {"a damaged later record leaves the earlier file as it was",
       {{"same.txt", "first"}, {"same.txt", "x", true, RecordClaims{{}, {}, 5}}}, {},
       {{"out/same.txt", "earlier"}}, "out", kSomeFailed,
       {{"out/", ""}, {"out/same.txt", "earlier"}}, {"entry 2 same.txt: inflates to 1 bytes", "1 entry not written: damaged"}, ""},
      {"unsafe names are refused, nothing written outside the folder",
       {{"..\\evil.txt", "evil"}, {"ok.txt", "ok"}, {"a/../../evil.txt", "evil"}, {"\\/", "none"}},
       {}, {}, "out", kSomeFailed, {{"out/", ""}, {"out/ok.txt", "ok"}},
       // One reason told once, the others counted (-v names each).
       {"entry 1 " + Shown("../evil.txt") + ": unsafe name: it leads out of the folder",
        "entry 4 " + Shown("//") + ": unsafe name: it names nothing",
        "3 entries not written: unsafe name: it leads out of the folder (2); unsafe name: it names "
        "nothing (1); -v names each"},
       ""},
      {"a file where other entries need a folder",
       {{"a", "file"}, {"a\\b.txt", "b"}}, {}, {}, "out", kSomeFailed,
       {{"out/", ""}, {"out/a/", ""}, {"out/a/b.txt", "b"}},
       {"entry 1 a: other entries need a folder at its path",
        "1 entry not written: other entries need a folder at its path"}, ""},
      {"a file standing where a folder level should be",
       {{"docs\\x.txt", "x"}, {"y.txt", "y"}}, {}, {{"out/docs", "a file"}}, "out", kSomeFailed,
       {{"out/", ""}, {"out/docs", "a file"}, {"out/y.txt", "y"}},
       {"entry 1 " + Shown("docs/x.txt") + ": the folder level docs is not a folder",
        "1 entry not written: a folder level is not a folder"}, ""},
      {"a folder standing at a file's path",
       {{"docs", "x"}, {"y.txt", "y"}}, {}, {{"out/docs/", ""}}, "out", kSomeFailed,
       {{"out/", ""}, {"out/docs/", ""}, {"out/y.txt", "y"}}, {"entry 1 docs: cannot write: ", "1 entry not written: cannot write: "}, ""},
  };
}

// Each test gets a fresh folder_ that holds both the archive and the output folder, so that
// anything written beside the output folder is seen too. Extract runs one command, Left reads back
// what is on disk, and ExpectEveryCase compares both with the table.
class ExtractTest : public ::testing::Test {
 protected:
  // Writes the files to a.arc, replacing the one from an earlier call, and runs the whole command
  // line in this process. The arguments are taken by value because they are moved from below.
  Outcome Extract(const std::vector<StoredFile>& files, std::vector<std::string> arguments,
                  const std::string& into, const char* workers) {
    ArchiveWriter(files).WriteTo(folder_ / "a.arc");
    std::vector<std::string> all = {"extract", "-j", workers, "-C", (folder_ / into).string()};
    // Patterns come after the archive, options before.
    std::vector<std::string> patterns;
    // A leading "-" is all that tells an option from a pattern. An option whose value is a
    // separate argument would therefore be torn apart, with the value landing behind the archive
    // as a pattern; the rows use only options without values.
    for (std::string& argument : arguments) {
      (argument.starts_with('-') ? all : patterns).push_back(std::move(argument));
    }
    all.push_back((folder_ / "a.arc").string());
    all.insert(all.end(), patterns.begin(), patterns.end());
    std::ostringstream out, err;
    Console console{out, err};
    const int exitCode = RunCommandLine(all, console);
    return {exitCode, out.str(), err.str()};
  }

  // Leaves out the archive, which Extract puts in the same folder, so that the expected trees need
  // not list its bytes.
  Tree Left() const { return testing::TreeBelow(folder_.Path(), "a.arc"); }

  void ExpectEveryCase(const char* workers) {
    for (const ExtractCase& c : Cases()) {
      SCOPED_TRACE(c.title);
      // All cases share folder_, so the files and the archive of the case before must go first;
      // otherwise they would turn up in Left, or stand in the way as existing files. Only then can
      // PutTree lay out what this case starts from.
      for (const auto& entry : fs::directory_iterator(folder_.Path())) fs::remove_all(entry);
      PutTree(folder_.Path(), c.before);
      const Outcome outcome = Extract(c.files, c.arguments, c.into, workers);
      EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
      EXPECT_EQ(Left(), c.after);
      EXPECT_EQ(outcome.out, c.out);
      const std::vector<std::string> lines = Lines(outcome.err);
      // Guards the indexing of c.errors below. A wrong count returns from the whole function, so
      // the cases after this one do not run until it is mended.
      ASSERT_EQ(lines.size(), c.errors.size()) << outcome.err;
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("btdx: ")) << lines[i];
        // Part of a line is enough, because some messages end in words that the table leaves open,
        // such as the reason after "cannot write: ".
        EXPECT_NE(lines[i].find(c.errors[i]), std::string::npos) << lines[i];
      }
    }
  }

  TempFolder folder_;
};

// Every case gives the same tree, output and messages with any number of
// workers.
TEST_F(ExtractTest, TreesMessagesAndExitCodesWithOneWorker) { ExpectEveryCase("1"); }
// Two workers may finish entries in either order, yet the table still expects paths and messages
// in record order.
TEST_F(ExtractTest, TreesMessagesAndExitCodesWithTwoWorkers) { ExpectEveryCase("2"); }

TEST_F(ExtractTest, ArchivesThatCannotBeReadAndUsageErrorsExitTwo) {
  const std::string missing = (folder_ / "missing.arc").string();
  testing::WriteWholeFileForTest(folder_ / "not.arc", "not an archive at all, clearly");
  ArchiveWriter({{"a", "a"}}).WriteTo(folder_ / "a.arc");
  // Each row pairs a command line with a part of its message. In the last one the output folder
  // would lie below a.arc, which is a file, so it cannot be created.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"extract", missing}, "btdx: " + missing + ": cannot open"},
      {{"extract", (folder_ / "not.arc").string()}, "not a BTDX archive"},
      {{"extract"}, "extract: missing ARCHIVE"},
      {{"extract", "-j", "0", (folder_ / "a.arc").string()}, "btdx: "},
      {{"extract", "--names", "klingon", (folder_ / "a.arc").string()}, "unknown encoding"},
      {{"extract", "-C", (folder_ / "a.arc/below").string(), (folder_ / "a.arc").string()},
       "btdx: " + (folder_ / "a.arc/below").string() + ": "},
  };
  for (const auto& c : cases) {
    // New streams for each row, so that a message from an earlier one cannot satisfy the check.
    std::ostringstream out, err;
    Console console{out, err};
    EXPECT_EQ(RunCommandLine(c.arguments, console), kUsage) << c.arguments.back();
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
  }
  EXPECT_FALSE(fs::exists(folder_ / "a"));
}

// Runs `btdx extract -j N -v` on the archive into `into`.
Outcome ExtractWithWorkers(const fs::path& archive, const fs::path& into, const char* workers) {
  std::ostringstream out, err;
  Console console{out, err};
  // With -v the output names each written path, so comparing two outputs also compares the order
  // of the report.
  const int exitCode = RunCommandLine(
      {"extract", "-v", "-j", workers, "-C", into.string(), archive.string()}, console);
  return {exitCode, out.str(), err.str()};
}

// The catalogue's own expectations are not used here: the run with one worker is the measure for
// the run with two. Each writes to its own folder, so the second does not meet the files of the
// first.
TEST(ExtractCatalogueTest, OneWorkerAndTwoGiveTheSameTreeAndReport) {
  for (const testing::ArchiveCase& c : testing::ArchiveCases()) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    testing::WriteWholeFileForTest(folder / "a.arc", c.archiveBytes);
    const Outcome one = ExtractWithWorkers(folder / "a.arc", folder / "one", "1");
    const Outcome two = ExtractWithWorkers(folder / "a.arc", folder / "two", "2");
    EXPECT_EQ(one.exitCode, two.exitCode);
    EXPECT_EQ(one.out, two.out);
    EXPECT_EQ(one.err, two.err);
    // A refused run cannot be counted on to leave an output folder, so only its exit code and
    // messages are compared.
    if (one.exitCode == kUsage) continue;
    EXPECT_EQ(testing::TreeBelow(folder / "one", ""), testing::TreeBelow(folder / "two", ""));
  }
}

// Time stands still, so the elapsed time in a closing line is always "0.0 s".
class FakeClock final : public Clock {
 public:
  TimePoint Now() const override { return {}; }
};

// On a terminal a run that wrote everything ends with a line that says how
// much in what time, where the progress line stood; never with -q, never
// where standard error is no terminal, never after a refusal.
TEST(ExtractClosingLineTest, OnATerminalOnlyAfterARunThatWroteAll) {
  TempFolder folder;
  // The sizes add up to 3 + 5 + 0 = 8 bytes, the "8 B" expected below: the packed entry counts
  // with its unpacked size, and the empty one still counts as a file.
  ArchiveWriter({{"a.txt", "aaa"}, {"b\\c.txt", "ccccc", true}, {"d.txt", ""}}).WriteTo(folder / "a.arc");
  const FakeClock clock;
  const ExtractSeams seams{clock, [] { return 0; }};
  // Returns only standard error. The runs share the folder "out", so each later one replaces the
  // files of the one before.
  const auto run = [&](bool terminal, bool quiet, const std::string& archive) {
    std::ostringstream out, err;
    Console console{out, err, terminal, terminal};
    ExtractOptions options;
    options.archive = (folder / archive).string();
    options.folder = (folder / "out").string();
    options.quiet = quiet;
    RunExtract(options, console, seams);
    return err.str();
  };
  const std::string shown = run(true, false, "a.arc");
  EXPECT_TRUE(shown.ends_with("\r3 files, 8 B in 0.0 s\n")) << shown;
  EXPECT_EQ(shown.find("btdx:"), std::string::npos) << shown;
  EXPECT_EQ(run(true, true, "a.arc"), "");
  EXPECT_EQ(run(false, false, "a.arc"), "");

  // One entry is written and one refused: a single failure is enough to leave out the closing
  // line.
  ArchiveWriter({{"a.txt", "aaa"}, {"..\\up.txt", "u"}}).WriteTo(folder / "b.arc");
  const std::string failed = run(true, false, "b.arc");
  EXPECT_TRUE(failed.ends_with(": 1 entry not written: unsafe name: it leads out of the folder\n")) << failed;
  EXPECT_EQ(failed.find(" in 0.0 s"), std::string::npos) << failed;
}

// Ctrl-C in the middle of a large entry, as the worker sees it: once the
// small entry before it is written, the third question (before the entry,
// before its file, after its first piece) is answered yes.
TEST(ExtractInterruptionTest, StopsInTheMiddleOfALargeEntryLeavingNoPartOfIt) {
  TempFolder folder;
  // 24 << 20 is 25,165,824 bytes, enough for the entry to have more pieces to come after its
  // first.
  const std::string large(24 << 20, 'L');
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "stored");
    ArchiveWriter({{"small.txt", "small"}, {"large.bin", large, packed}, {"after.txt", "after"}})
        .WriteTo(folder / "a.arc");
    // A small.txt left from the stored round would make the questions count from the very start of
    // the packed round, and the stop would come too early.
    fs::remove_all(folder / "out");
    // The earlier large.bin shows that an interrupted entry leaves the file at its path untouched.
    PutTree(folder.Path(), {{"out/large.bin", "earlier"}});
    const std::thread::id reporter = std::this_thread::get_id();
    // Atomic because the worker raises it while the reporting thread reads it.
    std::atomic<int> asked{0};
    const FakeClock clock;
    // A polite kill (SIGTERM, 15) once the small file is out.
    const ExtractSeams seams{clock, [&]() -> int {
                               // Only the worker's questions count: the reporter's depend on time.
                               if (std::this_thread::get_id() == reporter) return asked >= 3 ? 15 : 0;
                               if (!fs::exists(folder / "out/small.txt")) return 0;
                               // The worker's first and second questions get 0, the third gets 15,
                               // and so does each one after it, since the count only grows. The
                               // reporter gets 15 from the same moment.
                               return ++asked >= 3 ? 15 : 0;
                             }};
    std::ostringstream out, err;
    Console console{out, err};
    ExtractOptions options;
    options.archive = (folder / "a.arc").string();
    options.folder = (folder / "out").string();
    // A second worker would ask questions of its own, and the third would no longer fall inside
    // the large entry.
    options.jobs = 1;
    EXPECT_EQ(RunExtract(options, console, seams), kSignalled + 15);
    EXPECT_EQ(err.str(), "btdx: interrupted\n");
    // The small file stays, large.bin keeps its earlier content, no partial file is left under any
    // name, and after.txt was never begun.
    EXPECT_EQ(testing::TreeBelow(folder / "out", ""),
              (Tree{{"small.txt", "small"}, {"large.bin", "earlier"}}));
  }
}

}  // namespace
}  // namespace btdx::cli
