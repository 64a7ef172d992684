// The commands run in this process on archives from the test writer, with
// their output and errors captured.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/exit_code.h"
#include "platform/file.h"
#include "support/archive_writer.h"
#include "support/in_process.h"
#include "support/temp_folder.h"

namespace btdx::cli {
namespace {

using testing::ArchiveLayout;
using testing::ArchiveWriter;
using testing::RecordClaims;
using testing::StoredFile;
using testing::TempFolder;
namespace fs = std::filesystem;

using Outcome = testing::CommandOutcome;
Outcome Btdx(const std::vector<std::string>& arguments) { return testing::RunInProcess(arguments); }

// Levels joined with the platform's separator.
std::string Shown(const std::string& withSlashes) {
  std::string shown = withSlashes;
  for (char& c : shown) {
    if (c == '/') c = platform::PathSeparator();
  }
  return shown;
}

const std::string kGuide = "Each stored file is written beside the archive.\n";
const std::string kBinary("\x00\x01\r\n\n\r\xff\xfe", 8);

class CommandsTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const ArchiveWriter& writer) {
    const fs::path path = folder_ / name;
    writer.WriteTo(path);
    return path.string();
  }
  // Three entries: one stored, two packed, in two levels.
  std::string Sound() {
    return Put("sound.arc", ArchiveWriter({{"readme.txt", "read me\n"},
                                           {"docs\\Guide.txt", kGuide, true},
                                           {"data\\bytes.bin", kBinary, true}}));
  }
  std::string Damaged() {
    return Put("damaged.arc",
               ArchiveWriter({{"good.txt", "good"},
                              {"..\\evil.txt", "evil"},
                              {"short.txt", "cut", true, RecordClaims{{}, {}, 10}},
                              {"far.txt", "far", false, RecordClaims{1 << 20, {}, {}}}}));
  }

  TempFolder folder_;
};

TEST_F(CommandsTest, ListShowsTheNamesInRecordOrderWithThePlatformSeparator) {
  const Outcome outcome = Btdx({"list", Sound()});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(outcome.out, Shown("readme.txt\ndocs/Guide.txt\ndata/bytes.bin\n"));
  EXPECT_EQ(outcome.err, "");
}

TEST_F(CommandsTest, ListReadsNoDataSoDamagedEntriesStillList) {
  const Outcome outcome = Btdx({"list", Damaged()});
  EXPECT_EQ(outcome.exitCode, kDone);
  EXPECT_EQ(outcome.out, Shown("good.txt\n../evil.txt\nshort.txt\nfar.txt\n"));
}

TEST_F(CommandsTest, LongListGivesSizesPackedSizesAndATotal) {
  const std::string packedGuide = std::to_string(ArchiveWriter::Deflate(kGuide).size());
  const std::string packedBinary = std::to_string(ArchiveWriter::Deflate(kBinary).size());
  const auto column = [](const std::string& figures) {
    return std::string(12 - figures.size(), ' ') + figures;
  };
  const Outcome outcome = Btdx({"list", "-l", Sound()});
  EXPECT_EQ(outcome.exitCode, kDone);
  EXPECT_EQ(outcome.out,
            column("8") + "  " + column("-") + "  readme.txt\n" +
            column("48") + "  " + column(packedGuide) + "  " + Shown("docs/Guide.txt") + "\n" +
            column("8") + "  " + column(packedBinary) + "  " + Shown("data/bytes.bin") + "\n" +
            column("64") + "  " +
            column(std::to_string(std::stoi(packedGuide) + std::stoi(packedBinary))) +
            "  3 entries\n");
  const Outcome stored = Btdx({"list", "--long", Put("stored.arc", ArchiveWriter({{"a", "abc"}}))});
  EXPECT_EQ(stored.out, column("3") + "  " + column("-") + "  a\n" + column("3") + "  " +
                            column("-") + "  1 entries\n");
}

TEST_F(CommandsTest, JsonListGivesEveryEntryWithItsStoredName) {
  const ArchiveWriter writer({{"docs\\guide.txt", kGuide}, {"p.bin", kBinary, true}});
  const std::string path = Put("sample.arc", writer);
  const Outcome outcome = Btdx({"list", "--json", path});
  ASSERT_EQ(outcome.exitCode, kDone) << outcome.err;
  const nlohmann::json listing = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(listing["archive"], path);
  EXPECT_EQ(listing["version"], 1);
  const nlohmann::json expected = nlohmann::json::parse(
      R"([{"index": 1, "name": "docs\\guide.txt", "size": 48, "packed_size": 0, "offset": )" +
      std::to_string(writer.DataOffsets()[0]) + R"(}, {"index": 2, "name": "p.bin", "size": 8, "packed_size": )" +
      std::to_string(ArchiveWriter::Deflate(kBinary).size()) + R"(, "offset": )" +
      std::to_string(writer.DataOffsets()[1]) + "}]");
  EXPECT_EQ(listing["entries"], expected);
  // The keys come in a fixed order.
  EXPECT_NE(outcome.out.find(R"({"index":1,"name":"docs\\guide.txt","size":48,"packed_size":0,"offset":)"),
            std::string::npos) << outcome.out;
}

TEST_F(CommandsTest, JsonNamesThatAreNotUtf8KeepTheirBytesInHex) {
  const std::string path = Put("names.arc", ArchiveWriter({{"ok-\xc3\xa9", "1"},
                                                          {"\xd6\xd0\\\xff.txt", "2"},
                                                          {std::string("cut\0here", 8), "3"}}));
  const nlohmann::json raw = nlohmann::json::parse(Btdx({"list", "--json", path}).out);
  const nlohmann::json& entries = raw["entries"];
  EXPECT_EQ(entries[0]["name"], "ok-\xc3\xa9");
  EXPECT_FALSE(entries[0].contains("name_hex"));
  EXPECT_EQ(entries[1]["name"], "\xef\xbf\xbd\xef\xbf\xbd\\\xef\xbf\xbd.txt");
  EXPECT_EQ(entries[1]["name_hex"], "d6d05cff2e747874");
  EXPECT_EQ(entries[2]["name"], "cut");
  const nlohmann::json decoded = nlohmann::json::parse(Btdx({"list", "--json", "--names", "gbk", path}).out);
  EXPECT_EQ(decoded["entries"][1]["name"].get<std::string>().substr(0, 4), "\xe4\xb8\xad\\");
  EXPECT_EQ(decoded["entries"][1]["name_hex"], "d6d05cff2e747874");
  EXPECT_FALSE(decoded["entries"][2].contains("name_hex"));
}

TEST_F(CommandsTest, NamesAreDecodedFromTheCodePageAsked) {
  const std::string path = Put("cp.arc", ArchiveWriter({{"caf\xe9\\\xd6\xd0.txt", "x"}}));
  EXPECT_EQ(Btdx({"list", "--names", "cp1252", path}).out,
            Shown("caf\xc3\xa9/\xc3\x96\xc3\x90.txt\n"));
  EXPECT_EQ(Btdx({"list", path}).out, Shown("caf\xe9/\xd6\xd0.txt\n"));
  const Outcome unknown = Btdx({"list", "--names", "ebcdic", path});
  EXPECT_EQ(unknown.exitCode, kUsage);
  EXPECT_TRUE(unknown.err.starts_with("btdx: --names: unknown encoding 'ebcdic'")) << unknown.err;
}

TEST_F(CommandsTest, CatWritesTheNamedEntriesInTheOrderGiven) {
  const std::string path = Sound();
  const Outcome outcome = Btdx({"cat", path, "DATA/BYTES.BIN", "readme.txt", "docs/guide.txt"});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(outcome.out, kBinary + "read me\n" + kGuide);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(CommandsTest, CatGoesOnPastMissingAndDamagedEntries) {
  const std::string path = Damaged();
  const Outcome outcome = Btdx({"cat", path, "nothing.txt", "short.txt", "far.txt", "good.txt"});
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  EXPECT_TRUE(outcome.out.ends_with("good")) << outcome.out;
  EXPECT_EQ(outcome.err, "btdx: " + path + ": nothing.txt: no such entry\n"
                         "btdx: " + path + ": entry 3 short.txt: inflates to 3 bytes, not its size of 10\n"
                         "btdx: " + path + ": entry 4 far.txt: out of bounds: 3 bytes at offset 1048576 in an archive of " +
                         std::to_string(fs::file_size(path)) + " bytes\n");
}

TEST_F(CommandsTest, CatTakesTheEntryThatExtractingLeavesAtThePath) {
  const std::string path = Put("twice.arc", ArchiveWriter({{"same.txt", "first"}, {"Same.TXT", "second"}}));
  // Where the system tells case apart, the two are two files; an asked name
  // that matches neither exactly takes the later of those it matches.
  const bool foldsCase = platform::PathSeparator() == '\\';
  EXPECT_EQ(Btdx({"cat", path, "same.txt"}).out, foldsCase ? "second" : "first");
  EXPECT_EQ(Btdx({"cat", path, "SAME.txt"}).out, "second");
}

// One table of names, through verify, extract and cat: the three commands
// read every name by the same rule.
TEST_F(CommandsTest, VerifyExtractAndCatAgreeOnWhatANameMeans) {
  const struct {
    const char* title;
    std::vector<StoredFile> entries;
    std::string encoding;
    std::string asked;        // for cat, and the path extract writes it at
    bool unsafe;              // verify counts the last entry unsafe, extract refuses it
    std::string written;      // what extract leaves at `asked` ("" for nothing)
  } cases[] = {
      {"a name of nothing but '.'", {{"ok", "ok"}, {".", "dot"}}, "", ".", true, ""},
      {"a name of '.' levels", {{"ok", "ok"}, {".\\.", "dots"}}, "", "./.", true, ""},
      {"a '..' level only in the stored bytes",
       {{"ok", "ok"}, {"\x95\\..", "evil"}}, "cp932", "\xe8\xa1\xa8..", true, ""},
      {"'.' levels name the same path; the later record wins",
       {{"a\\b.txt", "first"}, {"a\\.\\b.txt", "second"}}, "", "a/b.txt", false, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string path = Put("table.arc", ArchiveWriter(c.entries));
    std::vector<std::string> names;
    if (!c.encoding.empty()) names = {"--names", c.encoding};
    const auto with = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.begin() + 1, names.begin(), names.end());
      return Btdx(arguments);
    };
    const Outcome verified = with({"verify", path});
    EXPECT_NE(verified.out.find(c.unsafe ? ", 1 unsafe" : ", 0 unsafe"), std::string::npos) << verified.out;

    const fs::path out = folder_ / "out";
    fs::remove_all(out);
    const Outcome extracted = with({"extract", "-C", out.string(), path});
    EXPECT_EQ(extracted.exitCode, c.unsafe ? kSomeFailed : kDone) << extracted.err;
    EXPECT_EQ(extracted.err.find("unsafe name") != std::string::npos, c.unsafe) << extracted.err;
    const fs::path at = out / fs::path(c.asked);
    EXPECT_EQ(fs::is_regular_file(at) ? testing::ReadWholeFile(at) : "", c.written);

    const Outcome catted = with({"cat", path, c.asked});
    EXPECT_EQ(catted.out, c.written);
    EXPECT_EQ(catted.exitCode, c.unsafe ? kSomeFailed : kDone) << catted.err;
    if (c.unsafe) {
      EXPECT_NE(catted.err.find("unsafe name"), std::string::npos) << catted.err;
    }
  }
}

TEST_F(CommandsTest, NamesReachATerminalEscapedAndAPipeExactly) {
  const std::string hostile = "\x1b]0;title\x07\x1b[2Jx\x9b\xff.txt";
  const std::string path = Put("hostile.arc", ArchiveWriter({{hostile, "x"}, {"..\\" + hostile, "y"}}));
  const std::string escaped = "\\x1b]0;title\\x07\\x1b[2Jx\\x9b\\xff.txt";
  for (const bool terminal : {false, true}) {
    std::ostringstream out, err;
    Console console{out, err, terminal, terminal};
    EXPECT_EQ(RunCommandLine({"list", path}, console), kDone);
    const std::string separator(1, platform::PathSeparator());
    EXPECT_EQ(out.str(), terminal ? escaped + "\n.." + separator + escaped + "\n"
                                  : hostile + "\n.." + separator + hostile + "\n");
    std::ostringstream verifyOut, verifyErr;
    Console verifyConsole{verifyOut, verifyErr, terminal, terminal};
    EXPECT_EQ(RunCommandLine({"verify", path}, verifyConsole), kSomeFailed);
    // Messages are escaped wherever they go.
    EXPECT_EQ(verifyErr.str().find('\x1b'), std::string::npos) << verifyErr.str();
    EXPECT_NE(verifyErr.str().find(escaped), std::string::npos) << verifyErr.str();
  }
}

TEST_F(CommandsTest, CatMatchesDecodedNamesWithNames) {
  const std::string path = Put("gbk.arc", ArchiveWriter({{"\xd6\xd0\\A.txt", "zhong"}}));
  const Outcome outcome = Btdx({"cat", "--names", "gbk", path, "\xe4\xb8\xad/a.TXT"});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  EXPECT_EQ(outcome.out, "zhong");
}

TEST_F(CommandsTest, VerifyOfASoundArchiveSaysSoAndExitsZero) {
  const Outcome outcome = Btdx({"verify", Sound()});
  EXPECT_EQ(outcome.exitCode, kDone);
  EXPECT_EQ(outcome.out, "3 entries, 0 damaged, 0 unsafe\n");
  EXPECT_EQ(outcome.err, "");
}

TEST_F(CommandsTest, VerifyReportsEachProblemThenTheSummary) {
  const std::string path = Damaged();
  const Outcome outcome = Btdx({"verify", path});
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  EXPECT_EQ(outcome.out, "4 entries, 2 damaged, 1 unsafe\n");
  const std::string prefix = "btdx: " + path + ": entry ";
  EXPECT_EQ(outcome.err,
            prefix + "2 " + Shown("../evil.txt") +
                ": unsafe name: it leads out of the folder\n" + prefix +
                "3 short.txt: inflates to 3 bytes, not its size of 10\n" + prefix +
                "4 far.txt: out of bounds: 3 bytes at offset 1048576 in an archive of " +
                std::to_string(fs::file_size(path)) + " bytes\n");
}

// Names that Windows reads as something other than a file: each refused
// there for what it is, by verify and extract alike; plain names elsewhere.
TEST_F(CommandsTest, WindowsReasonsAreNamedForWhatTheyAre) {
  const std::string path = Put("windows.arc", ArchiveWriter({{"CON.txt", "c"},
                                                             {"a:b.txt", "s"},
                                                             {"C:\\x.txt", "d"},
                                                             {"docs\\nul", "n"},
                                                             {"ok.txt", "ok"}}));
  const bool windows = platform::PathSeparator() == '\\';
  const std::string prefix = "btdx: " + path + ": entry ";
  const std::string device = "unsafe name: a level names a device of the system";
  const std::string stream = "unsafe name: a level names a stream of a file (\"name:stream\")";
  const std::string drive = "unsafe name: a level names a drive";
  const Outcome verify = Btdx({"verify", path});
  const Outcome extract = Btdx({"extract", "-C", (folder_ / "out").string(), path});
  if (!windows) {
    EXPECT_EQ(verify.exitCode, kDone) << verify.err;
    EXPECT_EQ(verify.out, "5 entries, 0 damaged, 0 unsafe\n");
    EXPECT_EQ(extract.exitCode, kDone) << extract.err;
    return;
  }
  EXPECT_EQ(verify.exitCode, kSomeFailed);
  EXPECT_EQ(verify.err, prefix + "1 CON.txt: " + device + "\n" + prefix + "2 a:b.txt: " + stream + "\n" +
                            prefix + "3 C:\\x.txt: " + drive + "\n" + prefix + "4 docs\\nul: " + device + "\n");
  EXPECT_EQ(verify.out, "5 entries, 0 damaged, 4 unsafe\n");
  // extract names the first of each reason, and counts them all.
  EXPECT_EQ(extract.exitCode, kSomeFailed);
  EXPECT_EQ(extract.err, prefix + "1 CON.txt: " + device + "\n" + prefix + "2 a:b.txt: " + stream + "\n" +
                             prefix + "3 C:\\x.txt: " + drive + "\n" + "btdx: " + path +
                             ": 4 entries not written: " + device + " (2); " + stream + " (1); " + drive +
                             " (1); -v names each\n");
}

TEST_F(CommandsTest, ArchivesThatCannotBeReadExitTwoWithTheReason) {
  ArchiveLayout shortTable, otherMagic;
  shortTable.rawNameTable = ArchiveWriter::NameEntry("one");
  otherMagic.magic = "ZIP!";
  const std::string missing = (folder_ / "missing.arc").string();
  const std::string notAnArchive = Put("text.arc", ArchiveWriter({{"a", "b"}}, otherMagic));
  const std::string brokenTable = Put("table.arc", ArchiveWriter({{"one", "1"}, {"two", "2"}}, shortTable));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {missing, "cannot open: "},
      {notAnArchive, "not a BTDX archive of the general-files kind"},
      {brokenTable, "name table damaged: 1 of 2 names read"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list", c.path}, {"list", "--json", c.path},
          {"cat", c.path, "one"}, {"verify", c.path}}) {
      const Outcome outcome = Btdx(command);
      EXPECT_EQ(outcome.exitCode, kUsage) << command[0] << " " << c.path;
      EXPECT_TRUE(outcome.err.starts_with("btdx: " + c.path + ": " + c.reason)) << outcome.err;
      EXPECT_EQ(outcome.out, "") << command[0];
    }
  }
}

// The command line's parser reads an argument "[...]" given where several
// values may stand as a list of its own: the brackets dropped, the rest cut
// at each comma. A wildcard that is one set, or a file or entry named with
// brackets, must reach each command as typed.
TEST_F(CommandsTest, ArgumentsInBracketsReachTheCommandAsTyped) {
  const fs::path tree = folder_ / "tree";
  fs::create_directories(tree);
  testing::WriteWholeFileForTest(tree / "[x]", "new");
  const std::string out = (folder_ / "out").string();
  const ArchiveWriter entries({{"[x]", "bracketed"}, {"n", "n"}, {"x", "plain"}});
  // One worker each: a 32-bit Wine under qemu crashes on threads.
  const struct {
    std::vector<std::string> arguments;  // "@" stands for the archive
    std::string out;
    std::string listed;  // by list afterwards
  } cases[] = {
      {{"cat", "@", "[x]"}, "bracketed", "[x]\nn\nx\n"},
      {{"extract", "-v", "-j", "1", "-C", out, "@", "[m-o]"}, "n\n", "[x]\nn\nx\n"},
      {{"delete", "-v", "@", "[m-o]"}, "n\n", "[x]\nx\n"},
      {{"update", "-v", "-j", "1", "-C", tree.string(), "@", "[x]"}, "[x]\nn\nx\n", "[x]\nn\nx\n"},
      {{"create", "-v", "-j", "1", "-C", tree.string(), "@", "[x]"}, "[x]\n", "[x]\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    const std::string path = Put("bracketed.arc", entries);
    std::replace(arguments.begin(), arguments.end(), std::string("@"), path);
    const Outcome outcome = Btdx(arguments);
    EXPECT_EQ(outcome.exitCode, kDone) << arguments[0] << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << arguments[0];
    EXPECT_EQ(Btdx({"list", path}).out, c.listed) << arguments[0];
  }
  EXPECT_EQ(testing::ReadWholeFile(folder_ / "out" / "n"), "n");
  EXPECT_EQ(Btdx({"cat", (folder_ / "bracketed.arc").string(), "[x]"}).out, "new");
}

TEST(CommandLineTest, UsageErrorsExitTwoWithAMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"unpack", "x.arc"},
      {"list"},
      {"list", "-l", "--json", "x.arc"},
      {"list", "--names"},
      {"cat", "x.arc"},
      {"verify", "a.arc", "b.arc"},
      {"list", "--bogus", "x.arc"},
      {"extract", "-j", "0", "x.arc"},
      {"extract", "-j", "many", "x.arc"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const Outcome outcome = Btdx(arguments);
    EXPECT_EQ(outcome.exitCode, kUsage) << ::testing::PrintToString(arguments);
    EXPECT_TRUE(outcome.err.starts_with("btdx: ")) << outcome.err;
    EXPECT_NE(outcome.err.find("--help"), std::string::npos) << outcome.err;
  }
}

TEST(CommandLineTest, UnknownCommandsAndBadWorkerCountsAreNamed) {
  const Outcome unknown = Btdx({"frob", "x.arc"});
  EXPECT_EQ(unknown.exitCode, kUsage);
  EXPECT_TRUE(unknown.err.starts_with("btdx: unknown command 'frob'")) << unknown.err;
  const Outcome zero = Btdx({"extract", "-j", "0", "x.arc"});
  EXPECT_NE(zero.err.find("-j takes a whole number of at least 1"), std::string::npos) << zero.err;
  EXPECT_LT(zero.err.size(), 200u) << zero.err;
}

TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  const Outcome version = Btdx({"--version"});
  EXPECT_EQ(version.exitCode, kDone);
  EXPECT_EQ(version.out, "btdx " BTDX_VERSION "\n");
  const Outcome help = Btdx({"--help"});
  EXPECT_EQ(help.exitCode, kDone);
  for (const char* command : {"list", "cat", "verify"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
    const Outcome own = Btdx({command, "--help"});
    EXPECT_EQ(own.exitCode, kDone) << command;
    EXPECT_NE(own.out.find(std::string("btdx ") + command), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("--names"), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace btdx::cli
