// btdx extract where POSIX lets a test make the hard cases: symbolic links in
// the way, a folder that even root cannot change, a write that fails half
// way, Ctrl-C in the middle of a large entry, a terminal for the progress
// line, and file names in UTF-8.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/exit_code.h"
#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/immutable_folder.h"
#include "support/special_files.h"
#include "support/temp_folder.h"

namespace btdx::cli {
namespace {

using testing::ArchiveWriter;
using testing::ChildOptions;
using testing::ChildResult;
using testing::ReadWholeFile;
using testing::RecordClaims;
using testing::StoredFile;
using testing::TempFolder;
using testing::Tree;
using testing::TreeBelow;
using testing::WriteWholeFileForTest;
namespace fs = std::filesystem;

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

Outcome Extract(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "extract");
  std::ostringstream out, err;
  Console console{out, err};
  const int exitCode = RunCommandLine(arguments, console);
  return {exitCode, out.str(), err.str()};
}

ChildResult ExtractInChild(std::vector<std::string> arguments, const ChildOptions& options) {
  arguments.insert(arguments.begin(), {BTDX_PROGRAM_PATH, "extract"});
  return RunChild(arguments, options);
}

// The names in a folder, temporaries included.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ExtractPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveWriter({{"docs\\a.txt", "a"}, {"docs\\deep\\b.txt", "b", true}, {"top.txt", "top"}})
        .WriteTo(archive_);
    fs::create_directories(temp_ / "out");
    fs::create_directories(temp_ / "elsewhere");
    WriteWholeFileForTest(temp_ / "elsewhere/target.txt", "target");
  }

  TempFolder temp_;
  const std::string archive_ = (temp_ / "a.arc").string();
  const std::string out_ = (temp_ / "out").string();
};

TEST_F(ExtractPosixTest, ALinkStandingForAFolderLevelRefusesItsEntries) {
  const struct {
    const char* title;
    const char* link;  // below the output folder, to the folder elsewhere
    std::vector<std::string> refused;
  } cases[] = {
      // One cause: its first entry named, the closing line counting them all.
      {"first level", "docs", {"entry 1 docs/a.txt: the folder level docs is a link",
                               "2 entries not written: a folder level is a link; -v names each"}},
      {"second level", "docs/deep", {"entry 2 docs/deep/b.txt: the folder level docs/deep is a link",
                                     "1 entry not written: a folder level is a link"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(out_);
    fs::create_directories(fs::path(out_ + "/" + c.link).parent_path());
    fs::create_directory_symlink(temp_ / "elsewhere", out_ + "/" + c.link);
    for (const char* workers : {"1", "2"}) {
      const Outcome outcome = Extract({"-j", workers, "-C", out_, archive_});
      EXPECT_EQ(outcome.exitCode, kSomeFailed);
      std::string expected;
      for (const std::string& line : c.refused) expected += "btdx: " + archive_ + ": " + line + "\n";
      EXPECT_EQ(outcome.err, expected);
      EXPECT_EQ(TreeBelow(temp_ / "elsewhere", ""), (Tree{{"target.txt", "target"}}));
      EXPECT_EQ(ReadWholeFile(out_ + "/top.txt"), "top");
    }
  }
}

TEST_F(ExtractPosixTest, ALinkAtAFilesPathIsReplacedNeverWrittenThroughAndKeptWithK) {
  fs::create_directories(out_ + "/docs");
  fs::create_symlink(temp_ / "elsewhere/target.txt", out_ + "/docs/a.txt");
  fs::create_symlink(temp_ / "elsewhere/missing.txt", out_ + "/top.txt");

  const Outcome kept = Extract({"-k", "-C", out_, archive_});
  EXPECT_EQ(kept.exitCode, kDone) << kept.err;
  EXPECT_TRUE(fs::is_symlink(out_ + "/docs/a.txt"));
  EXPECT_TRUE(fs::is_symlink(out_ + "/top.txt"));

  const Outcome replaced = Extract({"-C", out_, archive_});
  EXPECT_EQ(replaced.exitCode, kDone) << replaced.err;
  EXPECT_FALSE(fs::is_symlink(out_ + "/docs/a.txt"));
  EXPECT_FALSE(fs::is_symlink(out_ + "/top.txt"));
  EXPECT_EQ(ReadWholeFile(out_ + "/docs/a.txt"), "a");
  EXPECT_EQ(ReadWholeFile(out_ + "/top.txt"), "top");
  EXPECT_EQ(TreeBelow(temp_ / "elsewhere", ""), (Tree{{"target.txt", "target"}}));
}

TEST_F(ExtractPosixTest, TheOutputFolderItselfMayBeALink) {
  fs::create_directory_symlink(temp_ / "elsewhere", temp_ / "link");
  const Outcome outcome = Extract({"-C", (temp_ / "link").string(), archive_});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(ReadWholeFile(temp_ / "elsewhere/docs/deep/b.txt"), "b");
}

TEST_F(ExtractPosixTest, AFolderThatCannotBeWrittenLeavesItsFilesAndNoTemporary) {
  fs::create_directories(out_ + "/docs");
  WriteWholeFileForTest(out_ + "/docs/a.txt", "earlier");
  const testing::ImmutableFolder locked(out_ + "/docs");
  if (!locked.applied()) GTEST_SKIP() << "this file system has no immutable folders";
  const Outcome outcome = Extract({"-C", out_, archive_});
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  EXPECT_NE(outcome.err.find("entry 1 docs/a.txt: cannot write: "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("entry 2 docs/deep/b.txt: cannot make the folder docs/deep: "),
            std::string::npos) << outcome.err;
  EXPECT_EQ(Listing(out_ + "/docs"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadWholeFile(out_ + "/docs/a.txt"), "earlier");
  EXPECT_EQ(ReadWholeFile(out_ + "/top.txt"), "top");
}

TEST_F(ExtractPosixTest, OneCauseForManyEntriesIsToldOnceWithTheirNumber) {
  std::vector<StoredFile> files;
  for (int i = 1; i <= 30; ++i) files.push_back({"docs\\" + std::to_string(i) + ".txt", "x"});
  files.push_back({"top.txt", "top"});
  ArchiveWriter(files).WriteTo(archive_);
  WriteWholeFileForTest(out_ + "/docs", "a file where a folder should be");
  const std::string first = "btdx: " + archive_ + ": entry 1 docs/1.txt: the folder level docs is not a folder\n";

  const Outcome told = Extract({"-C", out_, archive_});
  EXPECT_EQ(told.exitCode, kSomeFailed);
  EXPECT_EQ(told.err, first + "btdx: " + archive_ +
                          ": 30 entries not written: a folder level is not a folder; -v names each\n");
  EXPECT_EQ(ReadWholeFile(out_ + "/top.txt"), "top");

  // -v names every entry, and the closing line still counts them.
  const Outcome named = Extract({"-v", "-C", out_, archive_});
  EXPECT_EQ(named.exitCode, kSomeFailed);
  std::string each;
  for (int i = 1; i <= 30; ++i) {
    each += "btdx: " + archive_ + ": entry " + std::to_string(i) + " docs/" + std::to_string(i) +
            ".txt: the folder level docs is not a folder\n";
  }
  EXPECT_EQ(named.err, each + "btdx: " + archive_ + ": 30 entries not written: a folder level is not a folder\n");

  // Several causes: each told once, counted apart.
  files.push_back({"..\\out.txt", "unsafe"});
  files.push_back({"..\\out2.txt", "unsafe"});
  ArchiveWriter(files).WriteTo(archive_);
  const Outcome two = Extract({"-C", out_, archive_});
  EXPECT_EQ(two.err, first + "btdx: " + archive_ +
                         ": entry 32 ../out.txt: unsafe name: it leads out of the folder\n"
                         "btdx: " + archive_ +
                         ": 32 entries not written: a folder level is not a folder (30); unsafe name: it "
                         "leads out of the folder (2); -v names each\n");
}

TEST_F(ExtractPosixTest, AFullDiskEndsTheRunAtOnceWithOneMessageAndASummary) {
  if (!testing::RunsAsRoot()) GTEST_SKIP() << "only root mounts a disk";
  std::vector<StoredFile> files = {{"small.txt", "small"}, {"big.bin", std::string(1 << 20, 'B')}};
  for (int i = 0; i < 50; ++i) files.push_back({"later\\" + std::to_string(i) + ".txt", "later"});
  ArchiveWriter(files).WriteTo(archive_);
  const ChildResult result = testing::RunInChild([this] {
    if (!testing::MountSmallDisk(out_, 512 << 10)) {
      std::cout << "the small disk cannot be mounted\n";
      return;
    }
    const Outcome outcome = Extract({"-j", "1", "-C", out_, archive_});
    std::cout << outcome.exitCode << '\n' << outcome.out;
    for (const std::string& name : Listing(out_)) std::cout << name << '\n';
    std::cerr << outcome.err;
  });
  EXPECT_EQ(result.out, std::to_string(kSomeFailed) + "\nsmall.txt\n");
  EXPECT_EQ(result.err, "btdx: " + archive_ + ": entry 2 big.bin: cannot write: No space left on device\n"
                        "btdx: " + archive_ + ": 51 entries not written: cannot write: No space left on "
                        "device (1); not tried, the disk being full (50)\n");
}

TEST_F(ExtractPosixTest, AWriteThatFailsHalfWayLeavesTheEarlierFileAndNoTemporary) {
  const std::string large(1 << 20, 'L');
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "stored");
    ArchiveWriter({{"small.txt", "small"}, {"large.bin", large, packed}, {"after.txt", "after"}})
        .WriteTo(archive_);
    fs::remove_all(out_);
    fs::create_directories(out_);
    WriteWholeFileForTest(out_ + "/large.bin", "earlier");
    ChildOptions limited;
    limited.fileSizeLimitBytes = 256 << 10;  // as a disk that fills up
    const ChildResult result = ExtractInChild({"-j", "1", "-C", out_, archive_}, limited);
    EXPECT_EQ(result.exitCode, kSomeFailed);
    EXPECT_NE(result.err.find("entry 2 large.bin: cannot write: "), std::string::npos) << result.err;
    EXPECT_EQ(Listing(out_), (std::vector<std::string>{"after.txt", "large.bin", "small.txt"}));
    EXPECT_EQ(ReadWholeFile(out_ + "/large.bin"), "earlier");
  }
}

// `count` zero bytes deflated (raw, without the zlib wrapper) by a fresh
// stream, ended with `flush`.
std::string RawDeflatedZeros(size_t count, int flush) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> zeros(count, 0);
  std::vector<unsigned char> packed(deflateBound(&stream, static_cast<uLong>(count)) + 64);
  stream.next_in = zeros.data();
  stream.avail_in = static_cast<uInt>(count);
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, flush);
  const size_t length = packed.size() - stream.avail_out;
  deflateEnd(&stream);
  return std::string(reinterpret_cast<char*>(packed.data()), length);
}

// A zlib stream of `count` zero bytes, made without deflating them all: a
// full flush forgets what came before, so every further MiB of zeros
// deflates to the same bytes as the first, which are repeated.
std::string DeflatedZeros(uint64_t count) {
  constexpr size_t kMiB = 1 << 20;
  const std::string mib = RawDeflatedZeros(kMiB, Z_FULL_FLUSH);
  std::string stream = "\x78\x01";  // deflate, 32 KiB window, no dictionary
  for (uint64_t i = 0; i < count / kMiB; ++i) stream += mib;
  stream += RawDeflatedZeros(count % kMiB, Z_FINISH);
  // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
  const auto adler = static_cast<uint32_t>((count % 65521) << 16 | 1);
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>(adler >> shift);
  return stream;
}

// The progress line while bytes of the large entry are done and it is not.
// Names made to cost memory or stack. Folders are held as their parent and
// their level and opened one level after the other, so each archive ends
// normally in a child held to a 1 MiB stack (its workers take the same) and
// 64 MiB of memory: a path kept for every folder would take over a gigabyte
// for one name of 32,767 levels, and opening a level by recursing into its
// parent overflows such a stack at about 12,000 levels.
TEST_F(ExtractPosixTest, DeepNamesEndNormallyOnASmallStackAndInLittleMemory) {
  std::string levels;
  for (int i = 0; i < 32766; ++i) levels += "a\\";
  std::string slashed = levels;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const struct {
    const char* title;
    std::vector<StoredFile> files;
  } cases[] = {
      {"one name of 32,767 levels", {{levels + "af", "deep"}}},
      // Three names of 65,535 bytes; the levels meet, the files do not.
      {"three such names", {{levels + "af", "1"}, {slashed + "ag", "2"}, {levels + "ah", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ArchiveWriter(c.files).WriteTo(archive_);
    ChildOptions options;
    options.stackLimitBytes = 1 << 20;
    if (testing::MemoryLimitsApply()) options.dataLimitBytes = 64 << 20;
    const ChildResult result = ExtractInChild({"-q", "-C", out_, archive_}, options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    // A name this deep may need more open folders than the system allows:
    // then its entry is refused, one message each, and the run goes on.
    EXPECT_TRUE(result.exitCode == kDone || result.exitCode == kSomeFailed) << result.exitCode;
    // A tree thousands of levels deep is removed level by level from its
    // parent's handle; a removal by whole paths takes time in the square of
    // the depth.
    ASSERT_EQ(testing::RunChild({"/bin/rm", "-rf", out_}).exitCode, 0);
    fs::create_directories(out_);
  }
}

bool InTheMiddle(const std::string& err) {
  const size_t line = err.rfind("0/2 entries, ");
  if (line == std::string::npos) return false;
  const size_t done = line + std::string("0/2 entries, ").size();
  return err.compare(done, 4, "0 B ") != 0 && err.find(" of ", done) != std::string::npos;
}

TEST_F(ExtractPosixTest, EveryPoliteSignalInTheMiddleOfALargeEntryLeavesNoPartOfIt) {
  // The stream made so is sound: a small one extracts to its zeros.
  const uint32_t small = (3 << 20) + 7;
  const std::string smallZeros = DeflatedZeros(small);
  ArchiveWriter({{"zeros.bin", smallZeros, false,
                  RecordClaims{{}, static_cast<uint32_t>(smallZeros.size()), small}}})
      .WriteTo(archive_);
  ASSERT_EQ(Extract({"-C", out_, archive_}).exitCode, kDone);
  ASSERT_EQ(ReadWholeFile(out_ + "/zeros.bin"), std::string(small, '\0'));
  fs::remove(out_ + "/zeros.bin");

  const uint32_t size = 0xFFFFFFFFu;  // inflating it takes seconds
  const std::string zeros = DeflatedZeros(size);
  ArchiveWriter({{"large.bin", zeros, false, RecordClaims{{}, static_cast<uint32_t>(zeros.size()), size}},
                 {"after.txt", "after"}})
      .WriteTo(archive_);
  // Ctrl-C, kill, and the terminal going away (POSIX numbers).
  for (const int signal : {2, 15, 1}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    WriteWholeFileForTest(out_ + "/large.bin", "earlier");
    ChildOptions options;
    options.errorToTerminal = true;
    options.interruptWhen = InTheMiddle;
    options.interruptSignal = signal;
    const ChildResult result = ExtractInChild({"-j", "1", "-C", out_, archive_}, options);
    ASSERT_TRUE(result.interrupted) << result.err;
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, kSignalled + signal);
    EXPECT_NE(result.err.find("btdx: interrupted"), std::string::npos) << result.err;
    EXPECT_EQ(Listing(out_), std::vector<std::string>{"large.bin"});
    EXPECT_EQ(ReadWholeFile(out_ + "/large.bin"), "earlier");
  }
}

TEST_F(ExtractPosixTest, NamesReachATerminalEscapedAndAPipeExactly) {
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\x9b\xff.txt";
  ArchiveWriter({{hostile, "x"}, {"..\\" + hostile, "y"}}).WriteTo(archive_);
  const std::string escaped = "\\x1b]0;owned\\x07\\x1b[2J\\x9b\\xff.txt";
  ChildOptions terminals;
  terminals.outputToTerminal = true;
  terminals.errorToTerminal = true;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list", archive_}, {"list", "-l", archive_}, {"verify", archive_},
        {"extract", "-v", "-C", out_, archive_}}) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    const ChildResult shown = testing::RunBtdx(command, terminals);
    for (const std::string& stream : {shown.out, shown.err}) {
      EXPECT_EQ(stream.find('\x1b'), std::string::npos) << stream;
      EXPECT_EQ(stream.find('\x07'), std::string::npos) << stream;
      EXPECT_EQ(stream.find('\xff'), std::string::npos) << stream;
    }
    EXPECT_NE((shown.out + shown.err).find(escaped), std::string::npos) << shown.out << shown.err;
  }
  const ChildResult piped = testing::RunBtdx({"list", archive_});
  EXPECT_EQ(piped.out, hostile + "\n../" + hostile + "\n");
}

TEST_F(ExtractPosixTest, TheProgressLineShowsOnATerminalOnlyAndIsClearedAtTheEnd) {
  ChildOptions terminal;
  terminal.errorToTerminal = true;
  const ChildResult shown = ExtractInChild({"-C", out_, archive_}, terminal);
  EXPECT_EQ(shown.exitCode, kDone);
  EXPECT_NE(shown.err.find("entries, "), std::string::npos) << shown.err;
  EXPECT_TRUE(shown.err.starts_with("\r")) << shown.err;
  // Cleared: blanks over the last line, the cursor back at its start;
  // then the closing line, which stays (the terminal ends it with CR LF).
  ASSERT_TRUE(shown.err.ends_with("\r\n")) << shown.err;
  const size_t closing = shown.err.rfind('\r', shown.err.size() - 3);
  ASSERT_NE(closing, std::string::npos);
  const std::string last = shown.err.substr(closing + 1);
  EXPECT_TRUE(last.starts_with("3 files, 5 B in ") && last.ends_with(" s\r\n")) << shown.err;
  const size_t blanks = shown.err.rfind('\r', closing - 1);
  ASSERT_NE(blanks, std::string::npos);
  EXPECT_EQ(shown.err.substr(blanks + 1, closing - blanks - 1).find_first_not_of(' '), std::string::npos);

  const ChildResult quiet = ExtractInChild({"-q", "-C", out_, archive_}, terminal);
  EXPECT_EQ(quiet.err, "");
  const ChildResult piped = ExtractInChild({"-C", out_, archive_}, {});
  EXPECT_EQ(piped.err, "");
}

TEST_F(ExtractPosixTest, StripComponentsDropsLeadingLevelsAndPassesOverShorterNames) {
  ArchiveWriter({{"top.txt", "top"},
                 {"pkg\\a.txt", "a"},
                 {"pkg\\.\\sub\\b.txt", "b", true},
                 {"pkg\\\\sub2\\c.txt", "c"},
                 {"other/deep\\d.txt", "d", true}})
      .WriteTo(archive_);
  const struct {
    std::vector<std::string> arguments;
    Tree tree;
  } cases[] = {
      {{"--strip-components", "1"}, {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"sub2/c.txt", "c"}, {"deep/d.txt", "d"}}},
      {{"--strip-components", "2"}, {{"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}}},
      {{"--strip-components", "1", archive_, "PKG/*"}, {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"sub2/c.txt", "c"}}},
      {{"--strip-components", "0"},
       {{"top.txt", "top"}, {"pkg/a.txt", "a"}, {"pkg/sub/b.txt", "b"}, {"pkg/sub2/c.txt", "c"},
        {"other/deep/d.txt", "d"}}},
      {{"--strip-components", "3"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    fs::remove_all(out_);
    std::vector<std::string> arguments{"-C", out_};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    if (c.arguments.size() == 2) arguments.push_back(archive_);
    const Outcome outcome = Extract(arguments);
    EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    Tree files = fs::exists(out_) ? TreeBelow(out_, "") : Tree{};
    std::erase_if(files, [](const auto& item) { return item.first.ends_with('/'); });  // the folders
    EXPECT_EQ(files, c.tree);
  }
  // A name that leads out of the folder stays unsafe when the level that
  // does is dropped.
  ArchiveWriter({{"..\\x\\evil.txt", "evil"}, {"y\\fine.txt", "fine"}}).WriteTo(archive_);
  fs::remove_all(out_);
  const Outcome outcome = Extract({"--strip-components", "1", "-C", out_, archive_});
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  EXPECT_NE(outcome.err.find("unsafe"), std::string::npos) << outcome.err;
  EXPECT_EQ(TreeBelow(out_, ""), (Tree{{"fine.txt", "fine"}}));  // no folder x/ either
}

TEST_F(ExtractPosixTest, DecodedNamesAreWrittenInUtf8) {
  // "中文\文件.txt" and "café.txt" in their code pages.
  ArchiveWriter({{"\xd6\xd0\xce\xc4\\\xce\xc4\xbc\xfe.txt", "gbk"}}).WriteTo(temp_ / "gbk.arc");
  ArchiveWriter({{"caf\xe9.txt", "cp1252"}}).WriteTo(temp_ / "cp1252.arc");
  const Outcome gbk = Extract({"--names", "gbk", "-v", "-C", out_, (temp_ / "gbk.arc").string()});
  EXPECT_EQ(gbk.exitCode, kDone) << gbk.err;
  EXPECT_EQ(gbk.out, "\xe4\xb8\xad\xe6\x96\x87/\xe6\x96\x87\xe4\xbb\xb6.txt\n");
  EXPECT_EQ(ReadWholeFile(out_ + "/\xe4\xb8\xad\xe6\x96\x87/\xe6\x96\x87\xe4\xbb\xb6.txt"), "gbk");
  const Outcome cp1252 =
      Extract({"--names", "cp1252", "-C", out_, (temp_ / "cp1252.arc").string(), "CAF?.TXT"});
  EXPECT_EQ(cp1252.exitCode, kDone) << cp1252.err;
  EXPECT_EQ(ReadWholeFile(out_ + "/caf\xc3\xa9.txt"), "cp1252");
  // Without --names the stored bytes are the name.
  const Outcome raw = Extract({"-C", out_, (temp_ / "cp1252.arc").string()});
  EXPECT_EQ(ReadWholeFile(out_ + "/caf\xe9.txt"), "cp1252");
}

}  // namespace
}  // namespace btdx::cli
