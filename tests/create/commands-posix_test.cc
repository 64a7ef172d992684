// btdx create, update and delete run in this process on trees on disk:
// create -> verify -> extract -> the same tree; refusals that leave no
// archive; rewrites that keep what btdx does not read, the archive's
// permissions and its place behind links, and that wait for each other.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/create_command.h"
#include "cli/delete_command.h"
#include "cli/exit_code.h"
#include "format/archive.h"
#include "format/layout.h"
#include "platform/held_file.h"
#include "support/child_process.h"
#include "support/special_files.h"
#include "support/in_process.h"
#include "support/temp_folder.h"

namespace btdx::cli {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFileForTest;
namespace fs = std::filesystem;
namespace layout = format::layout;

using Outcome = testing::CommandOutcome;
// The arguments leave out the program's name: the first is the command, such as "create". The
// outcome carries the exit code and the texts of standard output and standard error, which the
// tests compare as whole strings or search for a message.
Outcome Btdx(const std::vector<std::string>& arguments) { return testing::RunInProcess(arguments); }

// Every file below `top` with its bytes, by its path with "/".
std::map<std::string, std::string> TreeOf(const fs::path& top) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(top)) {
    if (item.is_regular_file()) tree[fs::relative(item.path(), top).generic_string()] = ReadWholeFile(item.path());
  }
  return tree;
}

// The paths whose bytes differ between two trees, or that only one holds:
// large files make a whole comparison's message unreadable.
std::vector<std::string> DifferingPaths(const std::map<std::string, std::string>& got,
                                        const std::map<std::string, std::string>& expected) {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : got) {
    const auto other = expected.find(path);
    if (other == expected.end()) {
      paths.push_back(path + " (not expected)");
    } else if (other->second != bytes) {
      // The count of zero bytes tells a hole, where bytes were never written, from other wrong
      // content.
      paths.push_back(path + " (" + std::to_string(bytes.size()) + " bytes, " +
                      std::to_string(std::count(bytes.begin(), bytes.end(), '\0')) + " of them zero)");
    }
  }
  for (const auto& [path, bytes] : expected) {
    if (!got.count(path)) paths.push_back(path + " (missing)");
  }
  return paths;
}

// Repeatable filler that packs well: decimal numbers of at most seven digits with a blank or
// newline after each. Seed 1 steps to 1103527590, and shifted right by 12 that gives "269415 ".
// Equal arguments give equal text, and with one seed a shorter text is the beginning of a longer
// one, which some tests rely on.
std::string Text(size_t size, uint32_t seed) {
  std::string text;
  while (text.size() < size) {
    // Unsigned arithmetic wraps at 32 bits, which is part of the sequence. The low three bits run
    // through eight values in turn, so one number in eight ends its line.
    seed = seed * 1103515245 + 12345;
    text += std::to_string(seed >> 12) + ((seed & 7) == 0 ? "\n" : " ");
  }
  // The loop may overshoot by up to seven bytes, since a step adds at most eight; the cut makes
  // the size exact.
  text.resize(size);
  return text;
}

// The stored names of the archive at `path`, in record order.
std::vector<std::string> EntryNames(const fs::path& path) {
  Result<format::Archive> archive = format::Archive::Open(path);
  if (!archive) return {"not an archive: " + archive.error().message};
  std::vector<std::string> names;
  for (uint32_t i = 0; i < archive->entryCount(); ++i) names.emplace_back(archive->entry(i).name);
  return names;
}

// Names left in a folder besides `keep`: temporaries would show here.
std::vector<std::string> Others(const fs::path& folder, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (name != keep && name != "tree" && name != "beside") names.push_back(name);
  }
  // A directory is listed in no fixed order, so the names are sorted before tests compare them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The source tree, the archive and the extracted "out" lie side by side in one temporary folder.
// As the archive is outside the tree, storing "." does not meet it. Googletest builds a new
// fixture for each test, so no test sees the files of another.
class CreateCommandTest : public ::testing::Test {
 protected:
  fs::path Tree() const { return folder_ / "tree"; }
  // Makes the folders on the way first, so it also creates the tree on its first call. A second
  // call with the same path replaces the content, which the update tests use to change a file.
  void Put(const std::string& path, const std::string& bytes) {
    fs::create_directories((Tree() / path).parent_path());
    WriteWholeFileForTest(Tree() / path, bytes);
  }
  std::string Archive() const { return (folder_ / "made.arc").string(); }
  // Creates from ".", verifies, extracts and compares with the source. `extra` holds options for
  // create, with a value right after its option. An ASSERT here ends this helper but not the
  // calling test, so a caller should have nothing after it that needs the archive.
  void ExpectRoundTrip(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> create{"create", "-q", "-C", Tree().string()};
    create.insert(create.end(), extra.begin(), extra.end());
    create.insert(create.end(), {Archive(), "."});
    const Outcome made = Btdx(create);
    ASSERT_EQ(made.exitCode, kDone) << made.err;
    std::vector<std::string> verify{"verify", Archive()};
    std::vector<std::string> extract{"extract", "-q", "-C", (folder_ / "out").string(), Archive()};
    // Reading needs the code page the names were written in, so --names goes to verify and extract
    // too, right behind the command word: {"--names", "gbk"} makes "verify --names gbk made.arc".
    // Options such as -j or --level concern writing and stay with create. The bound i + 1 keeps
    // the value's index in range and holds for an empty list.
    for (size_t i = 0; i + 1 < extra.size(); ++i) {
      if (extra[i] == "--names") {
        verify.insert(verify.begin() + 1, {"--names", extra[i + 1]});
        extract.insert(extract.begin() + 1, {"--names", extra[i + 1]});
      }
    }
    const Outcome verified = Btdx(verify);
    EXPECT_EQ(verified.exitCode, kDone) << verified.err;
    EXPECT_NE(verified.out.find("0 damaged, 0 unsafe"), std::string::npos) << verified.out;
    // Files left by an earlier extraction would otherwise count as part of this one.
    fs::remove_all(folder_ / "out");
    const Outcome extracted = Btdx(extract);
    ASSERT_EQ(extracted.exitCode, kDone) << extracted.err;
    EXPECT_EQ(TreeOf(folder_ / "out"), TreeOf(Tree()));
  }
  // A text stands at the archive's name first: finding it unchanged shows that the refused run
  // neither wrote nor removed the file. The last check finds temporaries, so the folder may hold
  // nothing besides the tree, "beside" and the archive when this is called. It can be called
  // several times in one test.
  void ExpectRefused(const std::vector<std::string>& arguments, const std::string& message) {
    WriteWholeFileForTest(Archive(), "the earlier archive");
    std::vector<std::string> create{"create", "-C", Tree().string(), Archive()};
    create.insert(create.end(), arguments.begin(), arguments.end());
    const Outcome outcome = Btdx(create);
    EXPECT_EQ(outcome.exitCode, kSomeFailed) << outcome.err;
    EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadWholeFile(Archive()), "the earlier archive");
    EXPECT_EQ(Others(folder_.Path(), "made.arc"), std::vector<std::string>{});
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      // A last line without a newline still counts, because npos is cut to the text's size: "a\nb"
      // gives "a" and "b". A newline at the very end adds no empty line, and an empty text gives
      // no lines.
      const size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  TempFolder folder_;
  // Both the line for a refused file and the closing count end in these words, so they are kept in
  // one place for the comparisons.
  const std::string reason_ = "the name cannot be written in code page 1252 (cp1252)";
};

// The title becomes part of the test's name, for which googletest takes only letters, digits and
// underscores, and no title twice in a suite. The files go by path with "/", and the options are
// handed to create.
struct TreeCase {
  std::string title;
  std::map<std::string, std::string> files;
  std::vector<std::string> options;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture already has.
class RoundTripTest : public CreateCommandTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(RoundTripTest, CreateVerifyExtractGivesTheSameTree) {
  for (const auto& [path, bytes] : GetParam().files) Put(path, bytes);
  ExpectRoundTrip(GetParam().options);
}

std::vector<TreeCase> TreeCases() {
  const std::string deep = "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/file.txt";
  // Bytes that deflate cannot shrink, as a counterpart to the digits of Text, so that one archive
  // gets both kinds of content. They come from an xorshift generator with a fixed start, so a
  // failure can be repeated.
  std::string random(300000, '\0');
  uint64_t state = 88172645463325252u;
  for (char& c : random) {
    // The state must not start at zero, since these steps would keep it at zero. The top byte of
    // the state is taken for each character.
    state ^= state << 13; state ^= state >> 7; state ^= state << 17;
    c = static_cast<char>(state >> 56);
  }
  // The sizes reach from 0 bytes to 5 << 20, which is 5,242,880, and (5 << 19) + 3 ends three
  // bytes past a round size. The name with \xFF\xFE is no valid UTF-8: names on disk are plain
  // bytes and must come back as such. The Gbk case has to be read with the same --names, which
  // ExpectRoundTrip sees to.
  return {
      {"StoredAndPacked", {{"text.txt", Text(100000, 1)}, {"noise.bin", random}}, {}},
      {"LargePackedInChunks", {{"big.txt", Text(5 << 20, 2)}}, {"-j", "3"}},
      {"Stored", {{"text.txt", Text(100000, 1)}, {"small", "x"}, {"big.txt", Text((5 << 19) + 3, 4)}},
       {"--store", "-j", "2"}},
      {"Level9", {{"text.txt", Text(100000, 3)}}, {"--level", "9"}},
      {"EmptyFile", {{"empty", ""}, {"other", "o"}}, {}},
      {"DeepFolders", {{deep, "deep"}, {"a/top.txt", "top"}}, {}},
      {"BlanksAndNonAscii",
       {{"with blanks/a file.txt", "a"}, {"caf\xC3\xA9/na\xC3\xAFve.txt", "b"}, {"raw\xFF\xFE.bin", "c"}},
       {}},
      {"Gbk", {{"\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE4\xBB\xB6.txt", "zh"}, {"plain.txt", "p"}},
       {"--names", "gbk"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Trees, RoundTripTest, ::testing::ValuesIn(TreeCases()),
                         [](const auto& testInfo) { return testInfo.param.title; });

TEST_F(CreateCommandTest, ANameNearTheLongestWhereTheFileSystemAllowsIt) {
  // Levels of 250 bytes: the path grows to about 65,000 bytes only where
  // the system takes such paths; otherwise as deep as it goes.
  std::string path;
  std::error_code error;
  // A level adds 251 bytes, its 250 letters and a "/". After k levels the path has 251k - 1 bytes,
  // so the loop ends at the latest with 258 levels and 64,757 bytes.
  while (path.size() + 251 < 65000) {
    const std::string next = (path.empty() ? "" : path + "/") + std::string(250, 'n');
    // create_directories also returns false for a folder that is there already, so a failure is
    // told by the error code. `path` moves on after a success, which leaves it at the deepest
    // folder that could be made.
    if (!fs::create_directories(Tree() / next, error) && error) break;
    path = next;
  }
  Put(path + "/f", "near the limit");
  ExpectRoundTrip();
}

// Neither the number of workers nor the order in which the system lists a folder may show in the
// archive: a byte-for-byte comparison would find either.
TEST_F(CreateCommandTest, TheSameBytesForOneWorkerAndEightAndFromACopyMadeInAnotherOrder) {
  std::vector<std::string> names;
  // As 7 and 40 share no factor, i * 7 % 40 gives each number from 0 to 39 once in a mixed order:
  // 0, 7, 14, 21, 28, 35, 2 and so on. The files are thus made in an order that is not sorted.
  for (int i = 0; i < 40; ++i) names.push_back("f" + std::to_string(i * 7 % 40) + ".txt");
  // The size follows from the name's length: "f7.txt" has six characters and gets 3,600 bytes,
  // "f14.txt" has seven and gets 3,700.
  for (const std::string& name : names) Put("d/" + name, Text(3000 + name.size() * 100, 4));
  Put("big.txt", Text(3 << 20, 5));
  const Outcome one = Btdx({"create", "-j", "1", "-C", Tree().string(), Archive(), "."});
  ASSERT_EQ(one.exitCode, kDone) << one.err;
  const std::string bytes = ReadWholeFile(Archive());
  const Outcome eight = Btdx({"create", "-j", "8", "-C", Tree().string(), Archive(), "."});
  ASSERT_EQ(eight.exitCode, kDone) << eight.err;
  EXPECT_EQ(ReadWholeFile(Archive()), bytes);
  // The copy: its files made in reverse order.
  const fs::path copy = folder_ / "copy";
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(Tree())) {
    if (item.is_regular_file()) files.push_back(fs::relative(item.path(), Tree()));
  }
  // Sorting through reverse iterators leaves the largest path in front, so the copy's files are
  // made in falling order.
  std::sort(files.rbegin(), files.rend());
  for (const fs::path& file : files) {
    fs::create_directories((copy / file).parent_path());
    WriteWholeFileForTest(copy / file, ReadWholeFile(Tree() / file));
  }
  // No -j here, so the default number of workers has to give the same bytes too. The archive made
  // before is overwritten, which is why its bytes were kept.
  const Outcome fromCopy = Btdx({"create", "-C", copy.string(), Archive(), "."});
  ASSERT_EQ(fromCopy.exitCode, kDone) << fromCopy.err;
  EXPECT_EQ(ReadWholeFile(Archive()), bytes);
}

// Paths given on the command line keep their order, so b.txt comes before the folder a. Inside a
// folder the names are sorted: y.txt comes first although z.txt was made first.
TEST_F(CreateCommandTest, VerbosePrintsEachStoredNameInRecordOrder) {
  Put("b.txt", "b");
  Put("a/z.txt", "z");
  Put("a/y.txt", "y");
  const Outcome outcome = Btdx({"create", "-v", "-C", Tree().string(), Archive(), "b.txt", "a"});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(outcome.out, "b.txt\na/y.txt\na/z.txt\n");
}

// What --exclude leaves out: whole paths relative to DIR, matched as
// extract matches names; a folder that a pattern matches goes with all
// below it, a path given on the command line too.
struct ExcludeCase {
  std::string title;
  std::vector<std::string> arguments;  // options and paths
  std::string stored;                  // the names -v prints
};

// Googletest finds this by the argument's type and prints the title in failure messages. Without
// it, it would print the struct's raw bytes.
void PrintTo(const ExcludeCase& c, std::ostream* os) { *os << c.title; }

class ExcludeTest : public CreateCommandTest, public ::testing::WithParamInterface<ExcludeCase> {};

// The same nine files serve each case, and the names printed by -v show what was stored and in
// which order.
TEST_P(ExcludeTest, LeavesOutWhatThePatternsMatch) {
  for (const char* path : {"a.txt", "b.o", "src/c.o", "src/d.txt", "src/Deep/e.O", ".git/config", "sub/.git/x",
                           "sub/y.txt", "build/out.bin"}) {
    Put(path, path);
  }
  std::vector<std::string> command{"create", "-v", "-C", Tree().string(), Archive()};
  command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const Outcome outcome = Btdx(command);
  ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
  // Leaving out a path that was itself named on the command line is no error and gives no notice.
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ExcludeTest,
    ::testing::Values(
        ExcludeCase{"AnyDepthAndAnyCase", {"--exclude", "*.o", "."},
                    ".git/config\na.txt\nbuild/out.bin\nsrc/d.txt\nsub/.git/x\nsub/y.txt\n"},
        ExcludeCase{"FoldersWithAllBelowThem",
                    {"--exclude", ".git", "--exclude", "*/.GIT", "--exclude", "build", "--exclude", "src/*", "."},
                    "a.txt\nb.o\nsub/y.txt\n"},
        ExcludeCase{"PathsGivenByName", {"--exclude", "*.o", "--exclude", "sub", "b.o", "a.txt", "sub", "src/c.o"},
                    "a.txt\n"},
        ExcludeCase{"SetsAndOneCharacter", {"--exclude", "[ab].???", "--exclude", "src/?.o", "a.txt", "b.o", "src"},
                    "b.o\nsrc/Deep/e.O\nsrc/d.txt\n"}),
    [](const auto& testInfo) { return testInfo.param.title; });

TEST_F(CreateCommandTest, StoreMatchingKeepsThoseFilesUnpackedWhateverTheWorkers) {
  Put("notes.txt", Text(200000, 1));
  Put("logs/day.LOG", Text(200000, 2));
  Put("logs/big.log", Text((3 << 20) + 5, 3));  // more than a chunk: copied in place
  Put("big.txt", Text((3 << 20) + 7, 4));
  std::string bytes;
  for (const char* workers : {"1", "2", "5"}) {
    const Outcome outcome = Btdx({"create", "-j", workers, "--store-matching", "*.log", "--store-matching",
                                  "no*match", "-C", Tree().string(), Archive(), "."});
    ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
    Result<format::Archive> archive = format::Archive::Open(Archive());
    ASSERT_TRUE(archive) << archive.error().message;
    std::map<std::string, bool> packed;
    for (uint32_t i = 0; i < archive->entryCount(); ++i) packed[std::string(archive->entry(i).name)] = archive->entry(i).packed();
    EXPECT_EQ(packed, (std::map<std::string, bool>{
                          {"big.txt", true}, {"logs\\big.log", false}, {"logs\\day.LOG", false}, {"notes.txt", true}}))
        << workers;
    if (bytes.empty()) bytes = ReadWholeFile(Archive());
    EXPECT_EQ(ReadWholeFile(Archive()), bytes) << workers;
    fs::remove_all(folder_ / "out");
    const Outcome extracted = Btdx({"extract", "-q", "-C", (folder_ / "out").string(), Archive()});
    ASSERT_EQ(extracted.exitCode, kDone) << extracted.err;
    EXPECT_EQ(DifferingPaths(TreeOf(folder_ / "out"), TreeOf(Tree())), std::vector<std::string>{}) << workers;
  }
}

// A carriage return before the newline is dropped and an empty line skipped. The lines keep their
// order, two.txt first, and are taken relative to -C, not to the folder the list lies in.
TEST_F(CreateCommandTest, PathsFromAFile) {
  Put("one.txt", "1");
  Put("two.txt", "2");
  WriteWholeFileForTest(folder_ / "list", "two.txt\r\n\none.txt\n");
  const Outcome outcome =
      Btdx({"create", "-v", "-T", (folder_ / "list").string(), "-C", Tree().string(), Archive()});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(outcome.out, "two.txt\none.txt\n");
}

// An archive holds files only: a folder with nothing in it is lost, and
// said so once (each one named with -v).
TEST_F(CreateCommandTest, EmptyFoldersAreNotStoredWithANotice) {
  Put("a.txt", "a");
  fs::create_directories(Tree() / "empty");
  // Counts as one empty folder: b/deeper holds a folder and b holds a file as well, so just the
  // innermost one is told. Together with "empty" that makes the two in the notice.
  fs::create_directories(Tree() / "b/deeper/still");
  Put("b/c.txt", "c");
  const Outcome plain = Btdx({"create", "-C", Tree().string(), Archive(), "."});
  EXPECT_EQ(plain.exitCode, kDone) << plain.err;
  EXPECT_EQ(plain.err, "btdx: 2 empty folders not stored: an archive holds files only (-v names them)\n");
  const Outcome verbose = Btdx({"create", "-v", "-C", Tree().string(), Archive(), "."});
  EXPECT_EQ(verbose.exitCode, kDone) << verbose.err;
  EXPECT_EQ(verbose.out, "a.txt\nb/c.txt\n");
  EXPECT_EQ(verbose.err,
            "btdx: 2 empty folders not stored: an archive holds files only\n"
            "btdx: b/deeper/still: empty folder, not stored\n"
            "btdx: empty: empty folder, not stored\n");
  // -q takes away the notice altogether, while the files are stored as before.
  EXPECT_EQ(Btdx({"create", "-q", "-C", Tree().string(), Archive(), "."}).err, "");
  // Folders are counted below the paths given: b is not among them, so "empty" is the one left and
  // the notice takes its singular form.
  const Outcome one = Btdx({"create", "-C", Tree().string(), Archive(), "a.txt", "empty"});
  EXPECT_EQ(one.err, "btdx: 1 empty folder not stored: an archive holds files only (-v names them)\n");
}

// No path at all and a path that holds no file end alike, with the usage exit code, and neither
// leaves an empty archive behind.
TEST_F(CreateCommandTest, NothingToStoreIsAUsageError) {
  fs::create_directories(Tree() / "empty/folder");
  EXPECT_EQ(Btdx({"create", "-C", Tree().string(), Archive()}).exitCode, kUsage);
  EXPECT_EQ(Btdx({"create", "-C", Tree().string(), Archive(), "empty"}).exitCode, kUsage);
  EXPECT_FALSE(fs::exists(Archive()));
}

TEST_F(CreateCommandTest, TheArchiveIsNeverStoredInItself) {
  Put("a.txt", "a");
  const std::string inside = (Tree() / "self.arc").string();
  // The first run puts the archive into the tree, so the second finds self.arc while it lists "."
  // and has to pass it over. Otherwise the archive would take in its own earlier version on each
  // run.
  ASSERT_EQ(Btdx({"create", "-C", Tree().string(), inside, "."}).exitCode, kDone);
  const Outcome again = Btdx({"create", "-v", "-C", Tree().string(), inside, "."});
  EXPECT_EQ(again.exitCode, kDone) << again.err;
  EXPECT_EQ(again.out, "a.txt\n");
}

// A link to a file is stored under the link's own name with the target's bytes. Following
// folder-link would store real/file.txt a second time. The fifo must not be opened like a file,
// since opening one to read waits for a writer. What is passed over is told on standard error, and
// the exit code stays kDone.
TEST_F(CreateCommandTest, LinksToFilesAreFollowedLinksToFoldersAndFifosPassedOver) {
  Put("real/file.txt", "real");
  fs::create_symlink("real/file.txt", Tree() / "link.txt");
  fs::create_directory_symlink("real", Tree() / "folder-link");
  ASSERT_TRUE(testing::MakeFifo(Tree() / "fifo"));
  const Outcome outcome = Btdx({"create", "-v", "-C", Tree().string(), Archive(), "."});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(outcome.out, "link.txt\nreal/file.txt\n");
  EXPECT_NE(outcome.err.find("folder-link: a link to a folder, not followed"), std::string::npos);
  EXPECT_NE(outcome.err.find("fifo: not a file"), std::string::npos);
}

TEST_F(CreateCommandTest, AFileThatCannotBeReadIsRefused) {
  // Permission bits do not keep root from reading, so as root the refusal could not be brought
  // about.
  if (testing::RunsAsRoot()) GTEST_SKIP() << "root reads every file";
  Put("a.txt", "a");
  Put("locked.txt", "secret");
  fs::permissions(Tree() / "locked.txt", fs::perms::none);
  ExpectRefused({"."}, "locked.txt: cannot open: Permission denied");
}

// A folder whose name the code page cannot hold refuses every file below
// it: the first is named, the others counted in the closing line (-v names
// each), and --names utf-8 is told as the way out.
TEST_F(CreateCommandTest, ManyFilesRefusedForOneCauseAreToldOnce) {
  const std::string chinese = "\xe4\xb8\xad\xe6\x96\x87";
  // A set, because the order in which the refusals come is not fixed. Membership is tested for the
  // one line told without -v, and equality for the thirty told with it.
  std::set<std::string> refused;
  for (int i = 1; i <= 30; ++i) {
    Put(chinese + "/" + std::to_string(i) + ".txt", "x");
    refused.insert("btdx: " + chinese + "/" + std::to_string(i) + ".txt: " + reason_);
  }
  Put("plain.txt", "p");
  const std::string summary = "btdx: " + Archive() + ": no archive written: 30 files refused: " + reason_;
  const std::string hint =
      "btdx: --names utf-8 writes every name, in UTF-8 (readers show such names with --names utf-8)";
  // The folder is listed in the system's order: which file comes first is its choice.
  const Outcome told = Btdx({"create", "--names", "cp1252", "-C", Tree().string(), Archive(), "."});
  EXPECT_EQ(told.exitCode, kSomeFailed);
  const std::vector<std::string> lines = Lines(told.err);
  // Three lines: one refused file, the count with its reason, and the hint.
  ASSERT_EQ(lines.size(), 3u) << told.err;
  EXPECT_TRUE(refused.contains(lines[0])) << lines[0];
  EXPECT_EQ(lines[1], summary + "; -v names each");
  EXPECT_EQ(lines[2], hint);
  EXPECT_FALSE(fs::exists(Archive()));

  const Outcome named = Btdx({"create", "-v", "--names", "cp1252", "-C", Tree().string(), Archive(), "."});
  const std::vector<std::string> each = Lines(named.err);
  // Thirty refusals, the count and the hint make 32 lines. As the first thirty must equal the set
  // of thirty, none may be told twice. The count no longer ends in "-v names each".
  ASSERT_EQ(each.size(), 32u) << named.err;
  EXPECT_EQ(std::set<std::string>(each.begin(), each.begin() + 30), refused);
  EXPECT_EQ(each[30], summary);
  EXPECT_EQ(each[31], hint);

  // An update refused so leaves the archive as it was; with --names
  // utf-8 nothing is refused and there is no hint.
  const Outcome made = Btdx({"create", "-q", "-C", Tree().string(), Archive(), "plain.txt"});
  ASSERT_EQ(made.exitCode, kDone) << made.err;
  const std::string before = ReadWholeFile(Archive());
  const Outcome update = Btdx({"update", "--names", "cp1252", "-C", Tree().string(), Archive(), "."});
  EXPECT_EQ(update.exitCode, kSomeFailed);
  EXPECT_NE(update.err.find(Archive() + ": left as it was: 30 files refused: " + reason_), std::string::npos)
      << update.err;
  EXPECT_EQ(ReadWholeFile(Archive()), before);
  const Outcome utf8 = Btdx({"update", "--names", "utf-8", "-C", Tree().string(), Archive(), "."});
  EXPECT_EQ(utf8.exitCode, kDone) << utf8.err;
  EXPECT_EQ(utf8.err, "");
}

// On a terminal an archive written ends with a line that says how many
// files of how many bytes in what time, and the archive's size and share;
// never with -q or where standard error is no terminal.
TEST_F(CreateCommandTest, TheClosingLineShowsOnATerminalOnly) {
  class StillClock final : public Clock {
   public:
    TimePoint Now() const override { return {}; }
  };
  const StillClock clock;
  Put("a.txt", std::string(1000, 'a'));
  Put("b/c.txt", "c");
  const auto run = [&](bool update, bool terminal, bool quiet) {
    std::ostringstream out, err;
    Console console{out, err, terminal, terminal};
    CreateOptions options;
    options.archive = Archive();
    options.folder = Tree().string();
    options.paths = {"."};
    options.quiet = quiet;
    const WriteSeams seams{clock, [] { return 0; }};
    const int code = update ? RunUpdate(options, console, seams) : RunCreate(options, console, seams);
    EXPECT_EQ(code, kDone) << err.str();
    return err.str();
  };
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update" : "create");
    const std::string shown = run(update, true, false);
    const uint64_t size = fs::file_size(Archive());
    const std::string closing = "2 files, 1001 B in 0.0 s, archive " + std::to_string(size) + " B (" +
                                std::to_string((size * 100 + 500) / 1001) + "%)\n";
    EXPECT_TRUE(shown.ends_with("\r" + closing)) << shown;
    EXPECT_EQ(run(update, true, true), "");
    EXPECT_EQ(run(update, false, false), "");
  }
}

TEST_F(CreateCommandTest, ASparseFileOfFourGibibytesIsRefused) {
  Put("a.txt", "a");
  {
    std::ofstream huge(Tree() / "huge.bin", std::ios::binary);
  }
  // Growing a file this way writes no data, so the test needs hardly any disk space where the file
  // system keeps holes. A record has 32 bits for a size, at most 4,294,967,295, and 1 << 32 is one
  // more than that.
  fs::resize_file(Tree() / "huge.bin", uint64_t{1} << 32);
  ExpectRefused({"."}, "huge.bin: 4 GiB or more");
}

// One name that GBK cannot hold refuses the whole archive, although a.txt alone could be written.
TEST_F(CreateCommandTest, ANameTheCodePageCannotHoldIsRefused) {
  Put("a.txt", "a");
  Put("smile-\xF0\x9F\x98\x80.txt", "s");
  ExpectRefused({"--names", "gbk", "."}, "cannot be written in code page 936 (gbk)");
}

// Entries are looked up without regard to case, so these two would be one entry to a reader. The
// test needs a file system that keeps both names apart.
TEST_F(CreateCommandTest, TwoNamesThatDifferOnlyInCaseAreRefused) {
  Put("Docs/Guide.txt", "a");
  Put("docs/guide.txt", "b");
  ExpectRefused({"."}, "without regard to case");
}

TEST_F(CreateCommandTest, APathOutsideTheFolderIsRefused) {
  Put("a.txt", "a");
  fs::create_directories(folder_ / "beside");
  WriteWholeFileForTest(folder_ / "beside/outside.txt", "o");
  // The good path a.txt beside the bad one does not save the run. Both ways of naming the outside
  // file are tried, by ".." and by its full path. The folder "beside" is one that Others passes
  // over, so ExpectRefused can still look for temporaries.
  ExpectRefused({"a.txt", "../beside/outside.txt"}, "../beside/outside.txt: leaves the folder");
  ExpectRefused({(folder_ / "beside/outside.txt").string()}, "leaves the folder");
}

// The full path is cut down to what lies below -C, so the archive gets docs/a.txt and not the
// place of the tree on this system.
TEST_F(CreateCommandTest, AFullPathBelowTheFolderIsStoredRelativeToIt) {
  Put("docs/a.txt", "a");
  const Outcome outcome = Btdx({"create", "-v", "-C", Tree().string(), Archive(), (Tree() / "docs").string()});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(outcome.out, "docs/a.txt\n");
}

// Names that a reader would not read back as the tree: "\" is a separator
// of levels for every reader, so a name that holds one on a system where it
// is none would turn into other levels (".." among them); and a name whose
// bytes in the code page hold a "\" that makes a ".." level is one that the
// readers' path rule refuses. Each is refused before anything is written.
TEST_F(CreateCommandTest, NamesThatWouldNotReadBackAsTheTreeAreRefused) {
  const std::string backslash = "which the archive's readers take as a separator of levels";
  // On a POSIX system a backslash is an ordinary character of a name: "..\\..\\evil" makes one
  // file directly in the tree and climbs nowhere on disk. For a folder the message names the
  // folder itself, not the file below it.
  const struct {
    const char* title;
    std::string file;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"Inside", "a\\b", {"."}, "a\\b: the name holds \"\\\", " + backslash},
      {"Climbing", "..\\..\\evil", {"."}, "..\\..\\evil: the name holds"},
      {"Trailing", "x\\", {"."}, "x\\: the name holds"},
      {"Leading", "\\lead", {"."}, "\\lead: the name holds"},
      {"AFoldersName", "in\\side/file.txt", {"."}, "in\\side: the name holds"},
      {"GivenAsAPath", "a\\b", {"a.txt", "a\\b"}, "a\\b: the name holds"},
      // U+4E57 is 0x81 0x5C in GBK: the stored name's levels are 0x81 and "..".
      {"ACodePageByteThatMakesAClimbingLevel", "\xE4\xB9\x97..", {"--names", "gbk", "."},
       "readers would refuse its stored name: it leads out of the folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The tree starts afresh for each case, or the bad name of an earlier case would be the one
    // refused.
    fs::remove_all(Tree());
    Put("a.txt", "a");
    Put(c.file, "x");
    ExpectRefused(c.arguments, c.message);
  }
}

// A link to a folder met on the way to a path given, on the command line or
// in -T's file, is not followed: the path is passed over with a notice.
TEST_F(CreateCommandTest, APathGivenThroughALinkToAFolderIsPassedOver) {
  Put("a.txt", "a");
  fs::create_directories(folder_ / "beside");
  WriteWholeFileForTest(folder_ / "beside/inner.txt", "outside");
  // The target lies outside the tree, so following the link would store content from beside it
  // under a name that looks like part of the tree.
  fs::create_directory_symlink("../beside", Tree() / "outlink");
  WriteWholeFileForTest(folder_ / "list", "outlink/inner.txt\n");
  for (const std::vector<std::string>& paths :
       {std::vector<std::string>{"a.txt", "outlink/inner.txt"},
        std::vector<std::string>{"-T", (folder_ / "list").string(), "a.txt"}}) {
    // The second element tells the two cases apart: the path itself in the first, the list file in
    // the second.
    SCOPED_TRACE(paths[1]);
    std::vector<std::string> create{"create", "-v", "-C", Tree().string(), Archive()};
    create.insert(create.end(), paths.begin(), paths.end());
    const Outcome outcome = Btdx(create);
    EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
    EXPECT_EQ(outcome.out, "a.txt\n");
    EXPECT_NE(outcome.err.find("outlink/inner.txt: a link to a folder on the way, not followed"),
              std::string::npos)
        << outcome.err;
  }
}

// Folders are opened one from another, never through a whole path: a tree
// deeper than the system's 4,096 bytes of a path is stored, up to the
// 65,535 bytes of a stored name.
TEST_F(CreateCommandTest, ATreeDeeperThanTheSystemsPathLimitIsStoredUpToTheLongestName) {
  const struct {
    size_t levels;  // of 250 bytes: 20 make a path of 5,020 bytes
    bool stored;
  } cases[] = {{20, true}, {261, true}, {262, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    fs::remove_all(Tree());
    Put("a.txt", "a");
    std::vector<std::string> levels;
    // The last letter runs from a to z and starts over, so neighbouring levels have different
    // names and a level skipped or taken twice would show in the stored name.
    for (size_t i = 0; i < c.levels; ++i) levels.push_back(std::string(249, 'd') + static_cast<char>('a' + i % 26));
    ASSERT_TRUE(testing::MakeDeepFile(Tree(), levels, "f", "deep"));
    std::string stored;
    for (const std::string& level : levels) stored += level + "\\";
    stored += "f";
    if (!c.stored) {
      ExpectRefused({"."}, "longer than 65,535 bytes");
    } else {
      const Outcome made = Btdx({"create", "-q", "-C", Tree().string(), Archive(), "."});
      EXPECT_EQ(made.exitCode, kDone) << made.err;
      const Outcome verified = Btdx({"verify", Archive()});
      EXPECT_NE(verified.out.find("2 entries, 0 damaged, 0 unsafe"), std::string::npos) << verified.out;
      // cat finds the entry by its whole stored name and gives its content, so the name is checked
      // in full without extracting such a deep tree.
      EXPECT_EQ(Btdx({"cat", Archive(), stored}).out, "deep");
    }
    // The deep tree goes through the helper that knows its levels before the next round clears the
    // folder.
    ASSERT_TRUE(testing::RemoveDeepFile(Tree(), levels, "f"));
  }
}

// update and delete on an archive whose unread bytes were set by hand.
class RewriteTest : public CreateCommandTest {
 protected:
  // The paths are named in this order so that the records have fixed places: 0 is keep.txt, 1 is
  // docs\Guide.txt, 2 is stored.bin. The tests below address records by these numbers.
  void SetUp() override {
    Put("keep.txt", Text(50000, 6));
    Put("docs/Guide.txt", Text(40000, 7));
    Put("stored.bin", "as is");
    ASSERT_EQ(Btdx({"create", "-C", Tree().string(), Archive(), "keep.txt", "docs", "stored.bin"}).exitCode, kDone);
    std::string bytes = ReadWholeFile(Archive());
    layout::PutLittle32(bytes.data() + layout::kVersionAt, 0x11223344);
    // Each record gets marks of its own, so that a swap would show as well as a loss. Bytes 0 to
    // 15 are A0 to AF in record 0, B0 to BF in record 1 and C0 to CF in record 2. Bytes 32 to 35
    // start at 70, 74 and 78 in hexadecimal.
    for (uint32_t i = 0; i < 3; ++i) {
      char* record = bytes.data() + layout::kRecordsAt + i * layout::kRecordSize;
      for (int b = 0; b < 16; ++b) record[b] = static_cast<char>(0xA0 + i * 16 + b);
      for (int b = 32; b < 36; ++b) record[b] = static_cast<char>(0x50 + i * 4 + b);
    }
    WriteWholeFileForTest(Archive(), bytes);
    // Tests compare the archive with these bytes after a run, so they are taken after the marks
    // are set.
    before_ = bytes;
  }
  std::string Record(const std::string& bytes, uint32_t i) const {
    return bytes.substr(layout::kRecordsAt + i * layout::kRecordSize, layout::kRecordSize);
  }
  // The record without its data offset.
  std::string Kept(const std::string& bytes, uint32_t i) const {
    const std::string record = Record(bytes, i);
    return record.substr(0, 16) + record.substr(24);
  }
  // The bytes as they lie in the file, not unpacked. A packed size of 0 marks data stored as it
  // is, and then the size gives the length. An offset past the end of the file makes substr throw,
  // so this is for archives whose records are whole.
  std::string Data(const std::string& bytes, uint32_t i) const {
    const std::string record = Record(bytes, i);
    const uint64_t offset = layout::Little64(record.data() + layout::kDataOffsetAt);
    const uint32_t packed = layout::Little32(record.data() + layout::kPackedSizeAt);
    const uint32_t size = layout::Little32(record.data() + layout::kSizeAt);
    return bytes.substr(offset, packed != 0 ? packed : size);
  }
  std::string before_;
};

// A file that matches an entry without regard to case takes that entry's place: the record stays
// second and keeps its stored spelling, docs/Guide.txt. A new name goes to the end.
TEST_F(RewriteTest, UpdateReplacesInPlaceAppendsNewNamesAndCarriesTheRestOver) {
  Put("docs/guide.TXT", Text(30000, 8));  // the same entry as docs\Guide.txt
  fs::remove(Tree() / "docs/Guide.txt");
  Put("new.txt", "new");
  const Outcome outcome = Btdx({"update", "-v", "-C", Tree().string(), Archive(), "docs/guide.TXT", "new.txt"});
  ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
  const std::string after = ReadWholeFile(Archive());
  EXPECT_EQ(after.substr(4, 4), before_.substr(4, 4));
  EXPECT_EQ(layout::Little32(after.data() + layout::kEntryCountAt), 4u);
  // Carried: the whole record but its offset, and the same stored bytes.
  for (uint32_t i : {0u, 2u}) {
    EXPECT_EQ(Kept(after, i), Kept(before_, i)) << i;
    EXPECT_EQ(Data(after, i), Data(before_, i)) << i;
  }
  // Replaced: bytes 0-15 and 32-35 kept, new data.
  EXPECT_EQ(Record(after, 1).substr(0, 16), Record(before_, 1).substr(0, 16));
  EXPECT_EQ(Record(after, 1).substr(32), Record(before_, 1).substr(32));
  // A new entry has no earlier bytes to keep, so the part that btdx does not read is zero.
  EXPECT_EQ(Record(after, 3).substr(0, 16), std::string(16, '\0'));
  // What changed, marked; nothing of what was carried over.
  EXPECT_EQ(outcome.out, "replaced: docs/Guide.txt\nadded: new.txt\n");
  fs::remove_all(folder_ / "out");
  ASSERT_EQ(Btdx({"extract", "-q", "-C", (folder_ / "out").string(), Archive()}).exitCode, kDone);
  EXPECT_EQ(ReadWholeFile(folder_ / "out/docs/Guide.txt"), Text(30000, 8));
  EXPECT_EQ(ReadWholeFile(folder_ / "out/new.txt"), "new");
  EXPECT_EQ(Btdx({"verify", Archive()}).exitCode, kDone);
}

// Which file stands at a path: a rewrite puts a new one there.
std::pair<uint64_t, int64_t> FileAndTime(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {0, 0};
  // The seconds are widened before they are multiplied: 1,700,000,000 seconds become 1.7e18
  // nanoseconds, which fits into 64 signed bits but far exceeds 32.
  return {status.st_ino, int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
}

TEST_F(RewriteTest, AnUpdateThatChangesNothingLeavesTheArchiveAsItIs) {
  const auto file = FileAndTime(Archive());
  // Options that would write the entries otherwise change nothing either:
  // a file that holds its entry's bytes keeps the entry as it is stored.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"--store"}, {"--level", "1", "-j", "1"}}) {
    std::vector<std::string> command{"update", "-v", "-C", Tree().string()};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {Archive(), "."});
    const Outcome outcome = Btdx(command);
    ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");  // -v: nothing added, nothing replaced
    EXPECT_EQ(ReadWholeFile(Archive()), before_);
    EXPECT_EQ(FileAndTime(Archive()), file);
    EXPECT_EQ(Others(folder_.Path(), "made.arc"), std::vector<std::string>{});
  }
}

TEST_F(RewriteTest, AnUpdateWritesOnlyTheFilesThatChanged) {
  // With an equal size the change shows in the bytes alone, so comparing sizes would miss it.
  Put("stored.bin", "AS IS");                // the same size, other bytes
  // The first 40,000 bytes are those of the stored file, as the seed is the same. A comparison
  // that ended with the entry's size would take the file for unchanged.
  Put("docs/Guide.txt", Text(40001, 7));     // one byte more
  const Outcome outcome = Btdx({"update", "--level", "1", "-C", Tree().string(), Archive(), "."});
  ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
  const std::string after = ReadWholeFile(Archive());
  // Unchanged: the stream deflated at level 6 stays, record and all.
  EXPECT_EQ(Kept(after, 0), Kept(before_, 0));
  EXPECT_EQ(Data(after, 0), Data(before_, 0));
  EXPECT_EQ(Data(after, 2), "AS IS");
  EXPECT_NE(Data(after, 1), Data(before_, 1));
  fs::remove_all(folder_ / "out");
  ASSERT_EQ(Btdx({"extract", "-q", "-C", (folder_ / "out").string(), Archive()}).exitCode, kDone);
  EXPECT_EQ(DifferingPaths(TreeOf(folder_ / "out"), TreeOf(Tree())), std::vector<std::string>{});
}

TEST_F(RewriteTest, AnUpdateThatChangesNoEntryStillLaysOutAnArchiveThatIsNotTight) {
  // Bytes after the name table: a rewrite would leave them out, so the
  // archive is written again though every entry stays.
  WriteWholeFileForTest(Archive(), before_ + "tail");
  const Outcome outcome = Btdx({"update", "-C", Tree().string(), Archive(), "."});
  ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
  // Written again without the tail, the archive is byte for byte what it was before, marks
  // included.
  EXPECT_EQ(ReadWholeFile(Archive()), before_);
}

TEST_F(RewriteTest, UpdateLeavesOutWhatIsExcludedAndCarriesItsEntryOver) {
  Put("docs/Guide.txt", Text(100, 9));
  Put("docs/new.txt", "new");
  Put("new.bin", "new");
  const Outcome outcome =
      Btdx({"update", "--exclude", "docs/g*", "--exclude", "*.bin", "-C", Tree().string(), Archive(), "."});
  ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
  const std::string after = ReadWholeFile(Archive());
  EXPECT_EQ(EntryNames(Archive()), (std::vector<std::string>{"keep.txt", "docs\\Guide.txt", "stored.bin", "docs\\new.txt"}));
  EXPECT_EQ(Data(after, 1), Data(before_, 1));
}

// An entry replaced in front of an empty one that is carried over: the
// replaced bytes were once written at the empty entry's place, which moved
// the name table or left zeros where the new bytes belonged.
struct ReplacedBeforeEmptyCase {
  std::string title;
  // A vector of pairs, because a map would sort the names, and these cases depend on which entry
  // stands in front of which.
  std::vector<std::pair<std::string, std::string>> before;  // created in this order
  std::map<std::string, std::string> replacements;
};

void PrintTo(const ReplacedBeforeEmptyCase& c, std::ostream* os) { *os << c.title; }

class ReplacedBeforeEmptyTest : public CreateCommandTest,
                                public ::testing::WithParamInterface<ReplacedBeforeEmptyCase> {};

TEST_P(ReplacedBeforeEmptyTest, UpdateKeepsEveryEntryWhole) {
  const ReplacedBeforeEmptyCase& c = GetParam();
  // The three ways of packing give the replaced entry different sizes in the file, and so other
  // places for what follows. Trees and archive are removed at the start of each round, so no round
  // builds on another.
  for (const std::vector<std::string>& level :
       std::vector<std::vector<std::string>>{{"--store"}, {}, {"--level", "1"}}) {
    const std::string shown = level.empty() ? "default level" : level.front();
    fs::remove_all(Tree());
    fs::remove_all(folder_ / "replacements");
    fs::remove(Archive());
    // What the archive should hold at the end: the first contents, overwritten below by the
    // replacements.
    std::map<std::string, std::string> expected;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.before) {
      Put(name, bytes);
      expected[name] = bytes;
      names.push_back(name);
    }
    std::vector<std::string> create{"create", "-q", "-C", Tree().string()};
    create.insert(create.end(), level.begin(), level.end());
    create.push_back(Archive());
    create.insert(create.end(), names.begin(), names.end());
    ASSERT_EQ(Btdx(create).exitCode, kDone) << shown;
    // The replacements lie in a folder of their own, and the update names just those files. The
    // other entries can therefore come from nowhere but the old archive.
    std::vector<std::string> update{"update", "-q", "-C", (folder_ / "replacements").string()};
    update.insert(update.end(), level.begin(), level.end());
    update.push_back(Archive());
    for (const auto& [name, bytes] : c.replacements) {
      fs::create_directories(folder_ / "replacements");
      WriteWholeFileForTest(folder_ / "replacements" / name, bytes);
      expected[name] = bytes;
      update.push_back(name);
    }
    const Outcome updated = Btdx(update);
    ASSERT_EQ(updated.exitCode, kDone) << shown << ": " << updated.err;
    const Outcome verified = Btdx({"verify", Archive()});
    EXPECT_EQ(verified.exitCode, kDone) << shown << ": " << verified.err;
    fs::remove_all(folder_ / "out");
    const Outcome extracted = Btdx({"extract", "-q", "-C", (folder_ / "out").string(), Archive()});
    ASSERT_EQ(extracted.exitCode, kDone) << shown << ": " << extracted.err;
    EXPECT_EQ(DifferingPaths(TreeOf(folder_ / "out"), expected), std::vector<std::string>{}) << shown;
  }
}

// The replaced entry shrinks from 100 bytes to 50, grows from 0 to 3, or shrinks from 91,008 to
// 6,663 between two files of 3,000,000 bytes. In each case an empty entry comes right after it.
INSTANTIATE_TEST_SUITE_P(
    Trees, ReplacedBeforeEmptyTest,
    ::testing::Values(
        ReplacedBeforeEmptyCase{"AFileThenAnEmptyOne",
                                {{"b", Text(100, 1)}, {"c", ""}},
                                {{"b", Text(50, 2)}}},
        ReplacedBeforeEmptyCase{"AnEmptyEntryGivenBytesBetweenTwoEmptyOnes",
                                {{"a", "ab"}, {"b", ""}, {"c", ""}},
                                {{"b", "xyz"}}},
        ReplacedBeforeEmptyCase{"LargeFilesAroundAReplacedEntryAndAnEmptyOne",
                                {{"a", Text(3000000, 3)},
                                 {"b", Text(91008, 4)},
                                 {"c", ""},
                                 {"d", Text(3000000, 5)}},
                                {{"b", Text(6663, 6)}}}),
    [](const auto& testInfo) { return testInfo.param.title; });

// The pattern is written with "/" and in capitals and still matches the stored docs\Guide.txt. The
// records close up behind the deleted one, so the old record 2 is compared with the new record 1.
TEST_F(RewriteTest, DeleteCarriesEveryOtherEntryOverUnchanged) {
  const Outcome outcome = Btdx({"delete", "-v", Archive(), "DOCS/*"});
  ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(outcome.out, "docs/Guide.txt\n");
  const std::string after = ReadWholeFile(Archive());
  EXPECT_EQ(after.substr(4, 4), before_.substr(4, 4));
  EXPECT_EQ(layout::Little32(after.data() + layout::kEntryCountAt), 2u);
  EXPECT_EQ(Kept(after, 0), Kept(before_, 0));
  EXPECT_EQ(Data(after, 0), Data(before_, 0));
  EXPECT_EQ(Kept(after, 1), Kept(before_, 2));
  EXPECT_EQ(Data(after, 1), Data(before_, 2));
  EXPECT_EQ(Btdx({"verify", Archive()}).exitCode, kDone);
}

TEST_F(RewriteTest, CarriedEntriesSideBySideOrSharingBytesKeepTheirOwnBytes) {
  // Record 2 made to point at record 0's bytes, as another writer may.
  std::string shared = before_;
  // The 16 bytes from the offset on are the offset, the packed size and the size. Record 2 now
  // describes the same data as record 0 but keeps its own name and marks.
  std::copy_n(before_.data() + layout::kRecordsAt + layout::kDataOffsetAt, 16,
              shared.data() + layout::kRecordsAt + 2 * layout::kRecordSize + layout::kDataOffsetAt);
  const struct {
    const std::string* archive;
    const char* pattern;
    std::vector<uint32_t> carried;  // the records of the old archive that remain, in order
  } cases[] = {
      {&before_, "stored.bin", {0, 1}},  // side by side: one range
      {&shared, "docs/*", {0, 2}},       // the same bytes twice
  };
  for (const auto& c : cases) {
    WriteWholeFileForTest(Archive(), *c.archive);
    const Outcome outcome = Btdx({"delete", Archive(), c.pattern});
    ASSERT_EQ(outcome.exitCode, kDone) << c.pattern << ": " << outcome.err;
    const std::string after = ReadWholeFile(Archive());
    ASSERT_EQ(layout::Little32(after.data() + layout::kEntryCountAt), c.carried.size()) << c.pattern;
    // Expected is a tight layout: the data begins right after the last record, and each entry
    // starts where the one before ends. Entries that shared bytes are therefore written out twice,
    // each with its own copy.
    uint64_t expectedOffset = layout::kRecordsAt + c.carried.size() * layout::kRecordSize;
    for (uint32_t i = 0; i < c.carried.size(); ++i) {
      EXPECT_EQ(Kept(after, i), Kept(*c.archive, c.carried[i])) << c.pattern << " " << i;
      EXPECT_EQ(Data(after, i), Data(*c.archive, c.carried[i])) << c.pattern << " " << i;
      EXPECT_EQ(layout::Little64(Record(after, i).data() + layout::kDataOffsetAt), expectedOffset);
      expectedOffset += Data(after, i).size();
    }
    EXPECT_EQ(Btdx({"verify", Archive()}).exitCode, kDone) << c.pattern;
  }
}

TEST_F(RewriteTest, DeleteRefusesAPatternThatMatchesNothingOrLeavingNoEntry) {
  // keep.txt matches, but the other pattern does not, and so nothing is deleted: the patterns are
  // carried out together or not at all.
  Outcome outcome = Btdx({"delete", Archive(), "keep.txt", "nothing*"});
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  EXPECT_NE(outcome.err.find("no entry matches nothing*"), std::string::npos);
  outcome = Btdx({"delete", Archive(), "*"});
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  EXPECT_NE(outcome.err.find("leave no entry"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(Archive()), before_);
  EXPECT_EQ(Others(folder_.Path(), "made.arc"), std::vector<std::string>{});
}

// The dry run gives the refusals a real run would give, and on success the names that would go.
// stored.bin is matched by two patterns and printed once. Inode and time show that the archive was
// not even rewritten with the same bytes.
TEST_F(RewriteTest, DeleteDryRunTellsWhatWouldGoAndChangesNothing) {
  const auto file = FileAndTime(Archive());
  struct Case {
    std::vector<std::string> patterns;
    int exitCode;
    std::string out, err;
  };
  for (const Case& c : std::vector<Case>{
           {{"DOCS/*", "stored.bin", "*.bin"}, kDone, "docs/Guide.txt\nstored.bin\n", ""},
           {{"stored.bin", "none*"}, kSomeFailed, "", "no entry matches none*"},
           {{"*"}, kSomeFailed, "", "leave no entry"}}) {
    std::vector<std::string> command{"delete", "-n", Archive()};
    command.insert(command.end(), c.patterns.begin(), c.patterns.end());
    const Outcome outcome = Btdx(command);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.patterns.front();
    EXPECT_EQ(outcome.out, c.out);
    if (c.err.empty()) EXPECT_EQ(outcome.err, "");
    else EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadWholeFile(Archive()), before_);
    EXPECT_EQ(FileAndTime(Archive()), file);
  }
}

TEST_F(RewriteTest, UpdateRefusesADamagedEntryItWouldCarryOver) {
  std::string damaged = before_;
  // An offset of 1 << 30, or 1,073,741,824, lies far past the end of this archive, so the entry's
  // bytes cannot be read.
  layout::PutLittle64(damaged.data() + layout::kRecordsAt + 2 * layout::kRecordSize + layout::kDataOffsetAt,
                      1 << 30);
  WriteWholeFileForTest(Archive(), damaged);
  Put("new.txt", "new");
  const Outcome outcome = Btdx({"update", "-C", Tree().string(), Archive(), "new.txt"});
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  EXPECT_NE(outcome.err.find("damaged"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadWholeFile(Archive()), damaged);
  // Replacing the damaged entry mends it.
  const Outcome mended = Btdx({"update", "-C", Tree().string(), Archive(), "stored.bin"});
  EXPECT_EQ(mended.exitCode, kDone) << mended.err;
}

// As for every command that reads an archive: exit 2 and the reason.
TEST_F(RewriteTest, UpdateOrDeleteOfWhatIsNoArchiveOrMissingIsAUsageError) {
  WriteWholeFileForTest(Archive(), "not one");
  Put("new.txt", "new");
  const std::string missing = (folder_ / "missing.arc").string();
  const struct {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{"update", "-C", Tree().string(), Archive(), "new.txt"}, Archive() + ": not a BTDX archive"},
      {{"delete", Archive(), "*"}, Archive() + ": not a BTDX archive"},
      {{"update", "-C", Tree().string(), missing, "new.txt"}, missing + ": cannot open: "},
      {{"delete", missing, "*"}, missing + ": cannot open: "},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Btdx(c.arguments);
    EXPECT_EQ(outcome.exitCode, kUsage) << c.arguments[0] << ": " << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("btdx: " + c.reason)) << outcome.err;
    // The reader's words for the same archive.
    const std::string listed = Btdx({"list", c.arguments[c.arguments.size() - 2]}).err;
    EXPECT_EQ(outcome.err, listed);
  }
  EXPECT_EQ(ReadWholeFile(Archive()), "not one");
  EXPECT_FALSE(fs::exists(missing));
}

// Three ways to end up without a file: no path, a list without lines, and a folder that holds
// nothing. In the last, -q keeps the notice about the empty folder away, so that the usage error
// is all that is printed.
TEST_F(RewriteTest, UpdateWithoutAPathIsAUsageErrorNamingItsHelp) {
  WriteWholeFileForTest(folder_ / "empty-list", "");
  fs::create_directories(Tree() / "nothing");
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"update", Archive()}, "btdx: update: missing PATH\n"},
      {{"update", "-T", (folder_ / "empty-list").string(), Archive()},
       "btdx: update: nothing to add: the paths given name no file\n"},
      {{"update", "-q", "-C", Tree().string(), Archive(), "nothing"},
       "btdx: update: nothing to add: the paths given name no file\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Btdx(c.arguments);
    EXPECT_EQ(outcome.exitCode, kUsage);
    EXPECT_EQ(outcome.err, c.err + "Run 'btdx update --help' for more information.\n");
  }
  EXPECT_EQ(ReadWholeFile(Archive()), before_);
  // The help shows PATH as needed, as it is.
  EXPECT_NE(Btdx({"update", "--help"}).out.find(" ARCHIVE PATH...\n"), std::string::npos);
}

TEST_F(RewriteTest, AnInterruptedRewriteLeavesTheArchiveUnchanged) {
  Put("new.txt", Text(3 << 20, 9));
  std::ostringstream out, err;
  Console console{out, err};
  const SteadyClock clock;
  int asked = 0;
  CreateOptions options;
  options.archive = Archive();
  options.folder = Tree().string();
  options.paths = {"new.txt"};
  const int code = RunUpdate(options, console, {clock, [&asked] { return ++asked > 2 ? 2 : 0; }});
  EXPECT_EQ(code, kSignalled + 2) << err.str();
  EXPECT_EQ(ReadWholeFile(Archive()), before_);
  EXPECT_EQ(Others(folder_.Path(), "made.arc"), std::vector<std::string>{});
}

// An ARCHIVE that cannot be written is told with its reason, and the exit
// code says whose fault it is: 2 for a name that cannot be an archive or a
// folder that takes no new file, 1 for what stands at the name.
TEST_F(CreateCommandTest, AnArchiveThatCannotBeWrittenGetsItsReasonAndExitCode) {
  Put("a.txt", "a");
  WriteWholeFileForTest(folder_ / "file.txt", "a file");
  fs::create_symlink("nowhere", folder_ / "dangling.arc");
  const struct {
    std::string archive;
    int exitCode;
    std::string reason;
  } cases[] = {
      {(folder_ / "out").string() + "/", kUsage, "names a folder, not an archive"},
      // The kernel's own files take no temporary beside them.
      {"/proc/self/new.arc", kUsage, "cannot write in its folder: "},
      {(folder_ / "dangling.arc").string(), kSomeFailed, "a symbolic link that leads to nothing"},
      {(folder_ / "file.txt/new.arc").string(), kSomeFailed, "cannot hold it for the rewrite: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const Outcome outcome = Btdx({"create", "-C", Tree().string(), c.archive, "a.txt"});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_TRUE(outcome.err.starts_with("btdx: " + c.archive + ": " + c.reason)) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
  EXPECT_EQ(Others(folder_.Path(), "tree"), (std::vector<std::string>{"dangling.arc", "file.txt"}));
}

// Every signal that ends a session ends a rewrite with 128 and its number,
// as extract does, and leaves the archive as it was: create over an
// existing archive, update and delete alike.
TEST_F(RewriteTest, EachSignalEndsARewriteWithItsOwnExitCode) {
  Put("new.txt", Text(3 << 20, 9));
  const SteadyClock clock;
  CreateOptions adding;
  adding.archive = Archive();
  adding.folder = Tree().string();
  adding.paths = {"new.txt"};
  const struct {
    std::string command;
    std::function<int(Console&, const WriteSeams&)> run;
  } commands[] = {
      {"create", [&adding](Console& console, const WriteSeams& seams) { return RunCreate(adding, console, seams); }},
      {"update", [&adding](Console& console, const WriteSeams& seams) { return RunUpdate(adding, console, seams); }},
      {"delete", [this](Console& console, const WriteSeams& seams) {
         DeleteOptions options;
         options.archive = Archive();
         options.patterns = {"keep.txt"};
         return RunDelete(options, console, seams);
       }},
  };
  // Ctrl-C, kill, and the terminal going away (POSIX numbers).
  for (const auto& command : commands) {
    for (const int signal : {2, 15, 1}) {
      SCOPED_TRACE(command.command + ", signal " + std::to_string(signal));
      std::ostringstream out, err;
      Console console{out, err};
      EXPECT_EQ(command.run(console, {clock, [signal] { return signal; }}), kSignalled + signal);
      EXPECT_EQ(err.str(), "btdx: interrupted\n");
      EXPECT_EQ(ReadWholeFile(Archive()), before_);
      EXPECT_EQ(Others(folder_.Path(), "made.arc"), std::vector<std::string>{});
    }
  }
}

// The same from the system's signals, sent to the program while it waits
// for the archive that the test holds.
TEST_F(RewriteTest, EachSignalEndsTheProgramWaitingForTheArchiveWithItsOwnExitCode) {
  Put("new.txt", "new");
  const std::vector<std::vector<std::string>> runs = {
      {"create", "-C", Tree().string(), Archive(), "new.txt"},
      {"update", "-C", Tree().string(), Archive(), "new.txt"},
      {"delete", Archive(), "keep.txt"},
  };
  const Result<platform::HeldFile> held = platform::HeldFile::Hold(Archive(), nullptr);
  ASSERT_TRUE(held && held->holds()) << (held ? "" : held.error().message);
  for (const auto& arguments : runs) {
    for (const int signal : {2, 15, 1}) {
      SCOPED_TRACE(arguments[0] + ", signal " + std::to_string(signal));
      testing::ChildOptions options;
      options.interruptWhen = [](const std::string& err) { return err.find(": waiting") != std::string::npos; };
      options.interruptSignal = signal;
      const testing::ChildResult result = testing::RunBtdx(arguments, options);
      ASSERT_TRUE(result.interrupted) << result.err;
      EXPECT_TRUE(result.exited) << "signal " << result.signal;
      EXPECT_EQ(result.exitCode, kSignalled + signal) << result.err;
      EXPECT_NE(result.err.find("btdx: interrupted"), std::string::npos) << result.err;
      EXPECT_EQ(ReadWholeFile(Archive()), before_);
      EXPECT_EQ(Others(folder_.Path(), "made.arc"), std::vector<std::string>{});
    }
  }
}

// A disk that fills up, whether a file system's limit on a file's size
// (any user) or a small disk that is really full (root mounts one).
struct FullDiskCase {
  std::string title;
  bool archiveBefore;  // an archive of small.txt stands at the name first
  std::vector<std::string> options;
  std::vector<std::string> paths;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.title; }

// The archive goes to a folder of its own, "disk", which the second test can mount a small file
// system on. The tree stays outside it, so the input files take no room there.
class FullDiskTest : public CreateCommandTest, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  void SetUp() override {
    Put("big1.bin", Text(2 << 20, 11));
    Put("big2.bin", Text(2 << 20, 12));
    Put("small.txt", "small");
    fs::create_directories(Disk());
  }
  fs::path Disk() const { return folder_ / "disk"; }
  std::string OnDisk() const { return (Disk() / "made.arc").string(); }
  // Run in a child, where the disk is full: the exit code, whether the
  // archive stands as before, and the names left beside it, a line each;
  // the messages on standard error.
  void RunFilling() const {
    const FullDiskCase& c = GetParam();
    std::string before;
    // The earlier archive is made here and not in SetUp, since a disk mounted on the folder hides
    // what was there before. It holds the five bytes of small.txt, so it fits under the limit.
    if (c.archiveBefore) {
      const Outcome made = Btdx({"create", "-q", "-C", Tree().string(), OnDisk(), "small.txt"});
      if (made.exitCode != kDone) {
        // This text is not what the parent expects, so a failed preparation shows up in the
        // comparison instead of passing for a full disk.
        std::cout << "the archive before cannot be made: " << made.err;
        return;
      }
      before = ReadWholeFile(OnDisk());
    }
    std::vector<std::string> command{c.archiveBefore ? "update" : "create", "-C", Tree().string()};
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.push_back(OnDisk());
    command.insert(command.end(), c.paths.begin(), c.paths.end());
    const Outcome outcome = Btdx(command);
    // With an earlier archive, unchanged means the same bytes; without one, that no file has
    // appeared at the name.
    const bool unchanged = c.archiveBefore ? ReadWholeFile(OnDisk()) == before : !fs::exists(OnDisk());
    std::cout << outcome.exitCode << '\n' << (unchanged ? "unchanged" : "changed") << '\n';
    for (const std::string& name : Others(Disk(), "made.arc")) std::cout << name << '\n';
    std::cerr << outcome.err;
  }
  void ExpectEndedAtOnce(const testing::ChildResult& result, const std::string& reason) const {
    EXPECT_EQ(result.out, "1\nunchanged\n");
    // One message, for the write: no file is refused as unreadable, and
    // nothing goes on after it.
    EXPECT_EQ(result.err, "btdx: " + OnDisk() + ": cannot write: " + reason + "\n");
  }
};

TEST_P(FullDiskTest, EndsTheRunAtOnceNamingTheWriteAndLeavesTheArchive) {
  testing::ChildOptions limited;
  // The limit is 524,288 bytes a file, and big1.bin and big2.bin have 2,097,152 each. Packed, they
  // stay above it too: a number carries about 20 random bits in at most eight bytes of text, so
  // well over a quarter of the size remains.
  limited.fileSizeLimitBytes = 512 << 10;
  ExpectEndedAtOnce(testing::RunInChild([this] { RunFilling(); }, limited), "File too large");
}

TEST_P(FullDiskTest, OnASmallDiskThatFillsUp) {
  if (!testing::RunsAsRoot()) GTEST_SKIP() << "only root mounts a disk";
  // The disk is mounted in the child, before RunFilling makes the earlier archive, so that archive
  // and rewrite share the same small space.
  ExpectEndedAtOnce(testing::RunInChild([this] {
                      if (!testing::MountSmallDisk(Disk(), 512 << 10)) {
                        std::cout << "the small disk cannot be mounted\n";
                        return;
                      }
                      RunFilling();
                    }),
                    "No space left on device");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FullDiskTest,
    ::testing::Values(
        FullDiskCase{"CreateStoringLargeFilesSideBySide", false, {"--store", "-j", "2"},
                     {"small.txt", "big1.bin", "big2.bin"}},
        FullDiskCase{"CreateStoringOneWorker", false, {"--store", "-j", "1"}, {"big1.bin", "big2.bin"}},
        FullDiskCase{"UpdateStoringALargeFile", true, {"--store"}, {"big1.bin"}},
        FullDiskCase{"CreatePacking", false, {"-j", "2"}, {"big1.bin", "big2.bin"}}),
    [](const auto& testInfo) { return testInfo.param.title; });

// The process's umask, set for a test and put back.
class UmaskForTest {
 public:
  // umask returns the old mask as it sets the new one, so one call does both. The mask belongs to
  // the whole process, and later tests would inherit it if the destructor did not put it back.
  // Copies are ruled out because each would restore the mask again.
  explicit UmaskForTest(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskForTest() { ::umask(previous_); }
  UmaskForTest(const UmaskForTest&) = delete;
  UmaskForTest& operator=(const UmaskForTest&) = delete;

 private:
  mode_t previous_;
};

struct AccessCase {
  std::string title;
  mode_t umask;
  std::optional<mode_t> before;  // the archive's permissions; none: no archive
  std::string command;           // create, update or delete
  mode_t after;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.title; }

class AccessTest : public CreateCommandTest, public ::testing::WithParamInterface<AccessCase> {};

// A rewrite puts a new file in the archive's place, and a new file would by itself get the umask's
// permissions and the running user as owner. The test sets these on the old archive and looks for
// them on the new one.
TEST_P(AccessTest, TheReplacedArchiveKeepsItsPermissionsOwnerAndGroup) {
  const AccessCase& c = GetParam();
  Put("a.txt", "a");
  Put("b.txt", "b");
  // Root can give the archive to anyone: it must stay theirs.
  const bool root = testing::RunsAsRoot();
  const uid_t owner = root ? 4321 : ::geteuid();
  const gid_t group = root ? 4322 : ::getegid();
  if (c.before) {
    ASSERT_EQ(Btdx({"create", "-q", "-C", Tree().string(), Archive(), "a.txt", "b.txt"}).exitCode, kDone);
    ASSERT_EQ(::chmod(Archive().c_str(), *c.before), 0);
    ASSERT_EQ(::chown(Archive().c_str(), owner, group), 0);
  }
  // Set just before the command, so the tree and the first archive are made under the usual mask.
  const UmaskForTest umask(c.umask);
  const Outcome outcome =
      c.command == "delete"
          ? Btdx({"delete", Archive(), "b.txt"})
          : Btdx({c.command, "-C", Tree().string(), Archive(), "a.txt"});
  ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
  struct stat made {};
  ASSERT_EQ(::stat(Archive().c_str(), &made), 0);
  // The mask drops the bits for the kind of file: a regular file of mode 0640 has 0100640 in
  // st_mode, and 0640 remains.
  EXPECT_EQ(made.st_mode & 07777, c.after) << std::oct << (made.st_mode & 07777);
  if (c.before) {
    EXPECT_EQ(made.st_uid, owner);
    EXPECT_EQ(made.st_gid, group);
  }
  // create writes the archive anew from a.txt alone, and delete takes b.txt out. update carries
  // b.txt over though it was not named.
  const std::vector<std::string> names =
      c.command == "update" ? std::vector<std::string>{"a.txt", "b.txt"} : std::vector<std::string>{"a.txt"};
  EXPECT_EQ(EntryNames(Archive()), names);
}

// A new archive gets 0666 without the bits of the umask: 022 leaves 0644 and 077 leaves 0600. Over
// an existing archive the umask has no say: 0644 stays under 077, and 0640 stays under 022, where
// a new file would get 0644.
INSTANTIATE_TEST_SUITE_P(
    Archives, AccessTest,
    ::testing::Values(AccessCase{"ANewArchiveTakesTheUmask", 022, std::nullopt, "create", 0644},
                      AccessCase{"ANewArchiveUnderAStricterUmask", 077, std::nullopt, "create", 0600},
                      AccessCase{"CreateOverAnArchiveKeepsItsPermissions", 022, 0640, "create", 0640},
                      AccessCase{"UpdateKeepsAPrivateArchivePrivate", 022, 0600, "update", 0600},
                      AccessCase{"DeleteKeepsWhatTheUmaskWouldTakeAway", 077, 0644, "delete", 0644}),
    [](const auto& testInfo) { return testInfo.param.title; });

TEST_F(RewriteTest, AnArchiveGivenThroughLinksIsReplacedWhereItLiesAndTheLinksStay) {
  const fs::path real = folder_ / "real";
  fs::create_directory(real);
  fs::rename(Archive(), real / "made.arc");
  fs::create_symlink("real/made.arc", folder_ / "via.arc");
  fs::create_symlink("via.arc", folder_ / "chain.arc");
  Put("new.txt", "new");
  // The cases build on one another: update adds new.txt, delete then takes stored.bin out, and
  // create at last leaves keep.txt alone. Moving one changes the names the next should find.
  // chain.arc leads through via.arc, so two links are followed.
  const struct {
    std::vector<std::string> command;
    std::vector<std::string> names;  // in the archive afterwards
  } cases[] = {
      {{"update", "-C", Tree().string(), (folder_ / "via.arc").string(), "new.txt"},
       {"keep.txt", "docs\\Guide.txt", "stored.bin", "new.txt"}},
      {{"delete", (folder_ / "chain.arc").string(), "stored.bin"},
       {"keep.txt", "docs\\Guide.txt", "new.txt"}},
      {{"create", "-C", Tree().string(), (folder_ / "chain.arc").string(), "keep.txt"}, {"keep.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.front());
    const Outcome outcome = Btdx(c.command);
    ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
    // Renaming a new file onto a link's name would replace the link itself and leave the real
    // archive old. That both links still point where they did, and that the real file has the new
    // names, rules this out.
    EXPECT_TRUE(fs::is_symlink(folder_ / "via.arc"));
    EXPECT_EQ(fs::read_symlink(folder_ / "via.arc"), "real/made.arc");
    EXPECT_EQ(fs::read_symlink(folder_ / "chain.arc"), "via.arc");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real / "made.arc")));
    EXPECT_EQ(EntryNames(real / "made.arc"), c.names);
    // Temporaries are looked for in both folders, beside the real archive and beside the links.
    EXPECT_EQ(Others(real, "made.arc"), std::vector<std::string>{});
    EXPECT_EQ(Others(folder_.Path(), "via.arc"), (std::vector<std::string>{"chain.arc", "real"}));
  }
}

TEST_F(RewriteTest, AnArchiveOfSeveralNamesOrALinkToNothingIsRefused) {
  // A rewrite puts a new file at one name, so the other name would go on showing the old content.
  // The refusal holds whichever of the two names is given, for update, delete and create alike.
  fs::create_hard_link(Archive(), folder_ / "second.arc");
  fs::create_symlink("nowhere/none.arc", folder_ / "dangling.arc");
  Put("new.txt", "new");
  const struct {
    std::vector<std::string> command;
    std::string message;
  } cases[] = {
      {{"update", "-C", Tree().string(), (folder_ / "second.arc").string(), "new.txt"},
       "is one file under 2 names (hard links)"},
      {{"delete", Archive(), "stored.bin"}, "is one file under 2 names (hard links)"},
      {{"create", "-C", Tree().string(), Archive(), "new.txt"}, "is one file under 2 names (hard links)"},
      {{"create", "-C", Tree().string(), (folder_ / "dangling.arc").string(), "new.txt"},
       "a symbolic link that leads to nothing"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Btdx(c.command);
    // The last argument but one is the archive, which tells the cases apart in a message.
    EXPECT_EQ(outcome.exitCode, kSomeFailed) << c.command[c.command.size() - 2];
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadWholeFile(Archive()), before_);
    EXPECT_EQ(fs::hard_link_count(Archive()), 2u);
    EXPECT_EQ(fs::read_symlink(folder_ / "dangling.arc"), "nowhere/none.arc");
    EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
    EXPECT_EQ(Others(folder_.Path(), "made.arc"), (std::vector<std::string>{"dangling.arc", "second.arc"}));
  }
}

// Another writer puts a new archive in place while an update runs: another
// run of btdx, which holds the archive until then, or a program that holds
// nothing. The update sees the other's archive or refuses; either way the
// other's work stays.
TEST_F(RewriteTest, AnUpdateWaitsForAnotherRunAndRefusesAnArchiveChangedUnderIt) {
  const fs::path beside = folder_ / "beside";
  fs::create_directory(beside);
  Put("other.txt", "other");
  Put("new.txt", "new");
  const struct {
    bool heldByTheOther;
    int exitCode;
    std::string message;
  } cases[] = {
      {true, kDone, "another run of btdx is rewriting it: waiting"},
      {false, kSomeFailed, "changed while it was being rewritten: left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heldByTheOther ? "held" : "not held");
    WriteWholeFileForTest(Archive(), before_);
    fs::copy_file(Archive(), beside / "other.arc", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Btdx({"update", "-C", Tree().string(), (beside / "other.arc").string(), "other.txt"}).exitCode,
              kDone);
    const std::string others = ReadWholeFile(beside / "other.arc");
    platform::HeldFile held;
    if (c.heldByTheOther) held = platform::HeldFile::Hold(Archive(), nullptr).value();
    ASSERT_EQ(held.holds(), c.heldByTheOther);
    // The update asks whether to stop while it waits and while it writes:
    // the first time, the other puts its archive in place and lets go.
    bool replaced = false;
    const auto replace = [&] {
      if (!replaced) {
        fs::rename(beside / "other.arc", Archive());
        held = platform::HeldFile();
        replaced = true;
      }
      return false;
    };
    std::ostringstream out, err;
    Console console{out, err};
    const SteadyClock clock;
    CreateOptions options;
    options.archive = Archive();
    options.folder = Tree().string();
    options.paths = {"new.txt"};
    EXPECT_EQ(RunUpdate(options, console, {clock, replace}), c.exitCode) << err.str();
    EXPECT_TRUE(replaced);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    if (c.exitCode == kDone) {
      EXPECT_EQ(EntryNames(Archive()),
                (std::vector<std::string>{"keep.txt", "docs\\Guide.txt", "stored.bin", "other.txt", "new.txt"}));
    } else {
      EXPECT_EQ(ReadWholeFile(Archive()), others);
    }
    EXPECT_EQ(Others(folder_.Path(), "made.arc"), std::vector<std::string>{});
  }
}

// A packed entry whose stream is damaged in each way that verify tells.
struct DamageCase {
  std::string title;
  std::function<void(std::string& archive, size_t record, size_t data)> damage;
  std::string message;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.title; }

class DamagedEntryTest : public RewriteTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedEntryTest, IsNeverCarriedOverAndGoesWhenReplacedOrDeleted) {
  // Record 2, docs\Guide.txt, is packed.
  std::string damaged = before_;
  // Messages count entries from 1 and the code from 0: "entry 2" is the record at index 1, one
  // record size after the first.
  const size_t record = layout::kRecordsAt + layout::kRecordSize;
  // The damages below concern a deflated stream, so they would mean nothing for an entry stored as
  // it is.
  ASSERT_NE(layout::Little32(damaged.data() + record + layout::kPackedSizeAt), 0u);
  GetParam().damage(damaged, record, layout::Little64(damaged.data() + record + layout::kDataOffsetAt));
  Put("new.txt", "new");
  // Both commands leave docs\Guide.txt in the archive without replacing it, so each would have to
  // carry the damaged stream over.
  const std::vector<std::vector<std::string>> refused{
      {"update", "-C", Tree().string(), Archive(), "new.txt"},
      {"delete", Archive(), "stored.bin"},
  };
  for (const std::vector<std::string>& command : refused) {
    WriteWholeFileForTest(Archive(), damaged);
    const Outcome outcome = Btdx(command);
    EXPECT_EQ(outcome.exitCode, kSomeFailed) << command.front();
    EXPECT_NE(outcome.err.find("entry 2 docs\\Guide.txt is damaged: " + GetParam().message), std::string::npos)
        << command.front() << ": " << outcome.err;
    EXPECT_EQ(ReadWholeFile(Archive()), damaged) << command.front();
    EXPECT_EQ(Others(folder_.Path(), "made.arc"), std::vector<std::string>{});
  }
  // Here the damaged entry is what goes, replaced from the tree or deleted, so its stream is not
  // needed and the run succeeds. The damaged archive is put back before each command, since the
  // one before has mended it.
  const std::vector<std::vector<std::string>> mending{
      {"update", "-C", Tree().string(), Archive(), "docs/Guide.txt"},
      {"delete", Archive(), "docs/*"},
  };
  for (const std::vector<std::string>& command : mending) {
    WriteWholeFileForTest(Archive(), damaged);
    const Outcome outcome = Btdx(command);
    EXPECT_EQ(outcome.exitCode, kDone) << command.front() << ": " << outcome.err;
    EXPECT_EQ(Btdx({"verify", Archive()}).exitCode, kDone) << command.front();
  }
}

// Guide.txt has 40,000 bytes, so a recorded size of 39,999 is one too small and 40,001 one too
// large, while the stream itself stays whole. Raising the packed size by one takes in the next
// byte of the file, the first of stored.bin, which then lies behind the stream's end.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedEntryTest,
    ::testing::Values(
        DamageCase{"ABrokenStream",
                   [](std::string& archive, size_t, size_t data) { archive[data] = archive[data + 1] = 0; },
                   "stream broken"},
        DamageCase{"InflatesToMoreThanItsSize",
                   [](std::string& archive, size_t record, size_t) {
                     layout::PutLittle32(archive.data() + record + layout::kSizeAt, 39999);
                   },
                   "inflates to more than its size of 39999 bytes"},
        DamageCase{"InflatesToLessThanItsSize",
                   [](std::string& archive, size_t record, size_t) {
                     layout::PutLittle32(archive.data() + record + layout::kSizeAt, 40001);
                   },
                   "inflates to 40000 bytes, not its size of 40001"},
        DamageCase{"BytesLeftOverInsideItsPackedSize",
                   [](std::string& archive, size_t record, size_t) {
                     char* packed = archive.data() + record + layout::kPackedSizeAt;
                     layout::PutLittle32(packed, layout::Little32(packed) + 1);
                   },
                   "1 bytes left over after the end of the stream"}),
    [](const auto& testInfo) { return testInfo.param.title; });

}  // namespace
}  // namespace btdx::cli
