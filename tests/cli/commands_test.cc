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
#include "platform/files/file.h"
#include "support/archive_writer.h"
#include "support/help_text.h"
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

// The last line counts what every entry takes in the archive: a stored
// entry its size, a packed one its packed size.
TEST_F(CommandsTest, LongListGivesSizesPackedSizesAndATotal) {
  const size_t packedGuide = ArchiveWriter::Deflate(kGuide).size();
  const size_t packedBinary = ArchiveWriter::Deflate(kBinary).size();
  const auto column = [](const std::string& figures) {
    return std::string(12 - figures.size(), ' ') + figures;
  };
  const size_t taken = 8 + packedGuide + packedBinary;
  const size_t tenths = (taken * 1000 + 32) / 64;  // of a percent of the 64 bytes, rounded
  const Outcome outcome = Btdx({"list", "-l", Sound()});
  EXPECT_EQ(outcome.exitCode, kDone);
  EXPECT_EQ(outcome.out,
            column("8") + "  " + column("-") + "  readme.txt\n" +
            column("48") + "  " + column(std::to_string(packedGuide)) + "  " + Shown("docs/Guide.txt") + "\n" +
            column("8") + "  " + column(std::to_string(packedBinary)) + "  " + Shown("data/bytes.bin") + "\n" +
            column("64") + "  " + column(std::to_string(taken)) + "  3 entries, " +
            std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "% of their size\n");
  const Outcome stored = Btdx({"list", "--long", Put("stored.arc", ArchiveWriter({{"a", "abc"}, {"b", "de"}}))});
  EXPECT_EQ(stored.out, column("3") + "  " + column("-") + "  a\n" + column("2") + "  " + column("-") +
                            "  b\n" + column("5") + "  " + column("5") + "  2 entries, 100.0% of their size\n");
  const Outcome empty = Btdx({"list", "--long", Put("empty.arc", ArchiveWriter({{"a", ""}}))});
  EXPECT_EQ(empty.out, column("0") + "  " + column("-") + "  a\n" + column("0") + "  " + column("0") +
                           "  1 entries\n");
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
  EXPECT_TRUE(unknown.err.starts_with("btdx: list: --names: unknown encoding 'ebcdic'")) << unknown.err;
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

TEST_F(CommandsTest, CatOfAFolderSaysItIsOne) {
  const std::string path = Sound();
  const Outcome outcome = Btdx({"cat", path, "docs", "DATA/", "doc", "readme.txt"});
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  EXPECT_EQ(outcome.out, "read me\n");
  EXPECT_EQ(outcome.err, "btdx: " + path + ": docs: is a folder: cat writes entries (files) only\n"
                         "btdx: " + path + ": DATA/: is a folder: cat writes entries (files) only\n"
                         "btdx: " + path + ": doc: no such entry\n");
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

// Patterns pick entries for list and cat as extract picks them: whole
// names, ASCII case and "/" "\\" alike, decoded names with --names.
TEST_F(CommandsTest, ListAndCatTakePatternsAsExtractDoes) {
  const std::string path = Put("picked.arc", ArchiveWriter({{"readme.txt", "read me\n"},
                                                           {"docs\\Guide.txt", kGuide, true},
                                                           {"docs\\b.bin", "b"},
                                                           {"\xd6\xd0\\z.txt", "zhong"},
                                                           {"data\\bytes.bin", kBinary, true}}));
  const struct {
    std::vector<std::string> patterns;
    std::string names;  // that list prints, "/" between levels
    std::string bytes;  // that cat writes
    std::string unmatched;
  } cases[] = {
      {{"*.TXT"}, "readme.txt\ndocs/Guide.txt\n\xd6\xd0/z.txt\n", "read me\n" + kGuide + "zhong", ""},
      {{"docs/*"}, "docs/Guide.txt\ndocs/b.bin\n", kGuide + "b", ""},
      {{"*.bin", "DOCS\\?.*"}, "docs/b.bin\ndata/bytes.bin\n", "b" + kBinary + "b", ""},
      {{"[rd]*.t?t", "none*"}, "readme.txt\ndocs/Guide.txt\n", "read me\n" + kGuide, "none*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patterns.front());
    std::vector<std::string> list{"list", path};
    list.insert(list.end(), c.patterns.begin(), c.patterns.end());
    const Outcome listed = Btdx(list);
    EXPECT_EQ(listed.out, Shown(c.names));
    std::vector<std::string> cat{"cat", path};
    cat.insert(cat.end(), c.patterns.begin(), c.patterns.end());
    const Outcome catted = Btdx(cat);
    EXPECT_EQ(catted.out, c.bytes);
    for (const Outcome* outcome : {&listed, &catted}) {
      EXPECT_EQ(outcome->exitCode, c.unmatched.empty() ? kDone : kSomeFailed);
      EXPECT_EQ(outcome->err, c.unmatched.empty() ? "" : "btdx: " + path + ": no entry matches " + c.unmatched + "\n");
    }
  }
  // The total of -l counts the picked entries alone; --names decodes
  // before matching.
  EXPECT_NE(Btdx({"list", "-l", path, "docs/*"}).out.find("  2 entries, "), std::string::npos);
  EXPECT_EQ(Btdx({"list", "--names", "gbk", path, "\xe4\xb8\xad/*"}).out, Shown("\xe4\xb8\xad/z.txt\n"));
  const nlohmann::json json = nlohmann::json::parse(Btdx({"list", "--json", path, "*.bin"}).out);
  EXPECT_EQ(json["entries"].size(), 2u);
  EXPECT_EQ(json["entries"][1]["index"], 5);
  // A name that is an entry's path is that entry, wildcard or not.
  const std::string star = Put("star.arc", ArchiveWriter({{"a*", "star"}, {"ab", "ab"}}));
  EXPECT_EQ(Btdx({"cat", star, "a*"}).out, "star");
  EXPECT_EQ(Btdx({"cat", star, "?b"}).out, "ab");
}

// diff compares what extracting each archive writes: paths by the path
// rule, bytes inflated.
TEST_F(CommandsTest, DiffTellsWhatOnlyOneHoldsAndWhatDiffers) {
  const std::string first = Put("first.arc", ArchiveWriter({{"readme.txt", "read me\n"},
                                                           {"docs\\Guide.txt", kGuide, true},
                                                           {"only-first.txt", "1"},
                                                           {"x.txt", "new"},
                                                           {"data\\bytes.bin", kBinary}}));
  // The same files in another order, stored where the first packs and the
  // other way round, "/" for "\\", "." levels, an earlier record of a path
  // that a later one replaces.
  const std::string same = Put("same.arc", ArchiveWriter({{"x.txt", "old"},
                                                         {"data/./bytes.bin", kBinary, true},
                                                         {"docs/Guide.txt", kGuide},
                                                         {"x.txt", "new"},
                                                         {"only-first.txt", "1"},
                                                         {"readme.txt", "read me\n"}}));
  const Outcome equal = Btdx({"diff", first, same});
  EXPECT_EQ(equal.exitCode, kDone) << equal.err;
  EXPECT_EQ(equal.out, "");
  EXPECT_EQ(equal.err, "");

  const std::string other = Put("other.arc", ArchiveWriter({{"only-second.txt", "2"},
                                                          {"readme.txt", "read ME\n"},
                                                          {"docs\\Guide.txt", kGuide, true},
                                                          {"x.txt", "ne"},
                                                          {"data\\bytes.bin", kBinary, true}}));
  const Outcome differ = Btdx({"diff", first, other});
  EXPECT_EQ(differ.exitCode, kSomeFailed) << differ.err;
  EXPECT_EQ(differ.out, "differs: readme.txt\nonly in " + first + ": only-first.txt\ndiffers: x.txt\nonly in " +
                            other + ": only-second.txt\n");
  EXPECT_EQ(differ.err, "");
  const Outcome back = Btdx({"diff", other, first});
  EXPECT_EQ(back.out, "only in " + other + ": only-second.txt\ndiffers: readme.txt\ndiffers: x.txt\nonly in " +
                          first + ": only-first.txt\n");

  // A damaged entry compared is trouble (2), told as verify tells it; the
  // comparing goes on.
  const std::string damaged = Put("damaged.arc", ArchiveWriter({{"readme.txt", "read me\n", false, RecordClaims{1 << 20, {}, {}}},
                                                               {"only-damaged.txt", "d"}}));
  for (const auto& [a, b] : {std::pair{damaged, first}, std::pair{first, damaged}}) {
    const Outcome trouble = Btdx({"diff", a, b});
    EXPECT_EQ(trouble.exitCode, kUsage);
    EXPECT_EQ(trouble.err, "btdx: " + damaged + ": entry 1 readme.txt: out of bounds: 8 bytes at offset 1048576 in an archive of " +
                               std::to_string(fs::file_size(damaged)) + " bytes\n");
    EXPECT_NE(trouble.out.find("only in " + damaged + ": only-damaged.txt\n"), std::string::npos) << trouble.out;
  }
  const std::string notOne = (folder_ / "not.arc").string();
  testing::WriteWholeFileForTest(notOne, "not an archive");
  EXPECT_EQ(Btdx({"diff", first, notOne}).exitCode, kUsage);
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
  // Cut short: before its name table, and inside it.
  const size_t tableSize = ArchiveWriter::NameEntry("one").size() + ArchiveWriter::NameEntry("two").size();
  const std::string noTable = Put("cut.arc", ArchiveWriter({{"one", "1"}, {"two", "2"}}));
  const uint64_t whole = fs::file_size(noTable);
  fs::resize_file(noTable, whole - tableSize);
  const std::string halfTable = Put("half.arc", ArchiveWriter({{"one", "1"}, {"two", "2"}}));
  fs::resize_file(halfTable, whole - ArchiveWriter::NameEntry("two").size() + 1);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {missing, "cannot open: "},
      {notAnArchive, "not a BTDX archive of the general-files kind"},
      {brokenTable, "name table damaged: 1 of 2 names read"},
      {noTable, "name table damaged: 0 of 2 names read: the file is shorter than its header says (it has " +
                    std::to_string(whole - tableSize) + " bytes; its header puts the name table at offset " +
                    std::to_string(whole - tableSize) + ")\n"},
      {halfTable, "name table damaged: 1 of 2 names read: the file is shorter than its header says "
                  "(it ends inside the name table, after 1 of the 2 names it counts)\n"},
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
  // One worker each, and extract apart below: a 32-bit Wine under qemu
  // crashes on threads, and extract runs a worker beside its planner.
  const struct {
    std::vector<std::string> arguments;  // "@" stands for the archive
    std::string out;
    std::string listed;  // by list afterwards
  } cases[] = {
      {{"cat", "@", "[x]"}, "bracketed", "[x]\nn\nx\n"},
      {{"delete", "-v", "@", "[m-o]"}, "n\n", "[x]\nx\n"},
      {{"update", "-v", "-j", "1", "-C", tree.string(), "@", "[x]"}, "replaced: [x]\n", "[x]\nn\nx\n"},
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
  EXPECT_EQ(Btdx({"cat", (folder_ / "bracketed.arc").string(), "[x]"}).out, "new");
}

TEST_F(CommandsTest, ExtractTakesArgumentsInBracketsAsTyped) {
  const std::string path = Put("bracketed.arc", ArchiveWriter({{"[x]", "bracketed"}, {"n", "n"}, {"x", "plain"}}));
  const std::string out = (folder_ / "out").string();
  const Outcome some = Btdx({"extract", "-v", "-C", out, path, "[m-o]"});
  EXPECT_EQ(some.exitCode, kDone) << some.err;
  EXPECT_EQ(some.out, "n\n");
  const Outcome two = Btdx({"extract", "-v", "-C", out, path, "[nx]"});
  EXPECT_EQ(two.exitCode, kDone) << two.err;
  EXPECT_EQ(two.out, "n\nx\n");
  EXPECT_EQ(testing::ReadWholeFile(folder_ / "out" / "n"), "n");
  EXPECT_EQ(testing::ReadWholeFile(folder_ / "out" / "x"), "plain");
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

// Every usage error in the words of every other message, naming the help
// of the command it concerns, with a guess where a name was mistyped.
TEST(CommandLineTest, UsageErrorsSpeakAsEveryMessageDoes) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;  // the first line, without "btdx: "
    std::string help;     // the command whose help the second line names
  } cases[] = {
      {{"list", "--lng", "x.arc"}, "list: unknown option '--lng' (did you mean '--long'?)", "list"},
      {{"extract", "-C", "out", "--verbos", "x.arc"}, "extract: unknown option '--verbos' (did you mean '--verbose'?)",
       "extract"},
      {{"extract", "--strange=1", "x.arc"}, "extract: unknown option '--strange'", "extract"},
      {{"--verison"}, "unknown option '--verison' (did you mean '--version'?)", ""},
      {{"lsit", "x.arc"}, "unknown command 'lsit' (did you mean 'list'?)", ""},
      {{"extrct", "x.arc"}, "unknown command 'extrct' (did you mean 'extract'?)", ""},
      {{"create", "--level", "12", "a.arc", "x"}, "create: --level: not a whole number from 0 to 9: '12'", "create"},
      {{"create", "--level", "fast", "a.arc", "x"}, "create: --level: not a whole number from 0 to 9: 'fast'",
       "create"},
      {{"extract", "-j", "0", "x.arc"}, "extract: --jobs: not a whole number of at least 1: '0'", "extract"},
      {{"cat", "x.arc"}, "cat: missing NAME", "cat"},
      {{"list"}, "list: missing ARCHIVE", "list"},
      {{"verify", "a.arc", "b.arc"}, "verify: unexpected argument 'b.arc'", "verify"},
      {{"verify", "a.arc", "b.arc", "[c]"}, "verify: unexpected arguments 'b.arc' '[c]'", "verify"},
      {{"list", "--names"}, "list: --names needs a value: ENCODING", "list"},
      {{"list", "-l", "--json", "x.arc"}, "list: --long and --json do not go together", "list"},
      {{"help", "lst"}, "help: unknown command 'lst' (did you mean 'list'?)", "help"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Btdx(c.arguments);
    EXPECT_EQ(outcome.exitCode, kUsage) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(outcome.err, "btdx: " + c.message + "\nRun 'btdx" + (c.help.empty() ? "" : " " + c.help) +
                               " --help' for more information.\n");
    EXPECT_EQ(outcome.out, "");
  }
  const Outcome none = Btdx({});
  EXPECT_TRUE(none.err.starts_with("btdx: a command is needed: one of list, cat, verify, extract, ")) << none.err;
  EXPECT_TRUE(none.err.ends_with(", help\nRun 'btdx --help' for more information.\n")) << none.err;
}

TEST(CommandLineTest, HelpCommandAndDashVSayWhatTheOptionsSay) {
  const Outcome version = Btdx({"-V"});
  EXPECT_EQ(version.exitCode, kDone);
  EXPECT_EQ(version.out, "btdx " BTDX_VERSION "\n");
  const Outcome help = Btdx({"help"});
  EXPECT_EQ(help.exitCode, kDone);
  EXPECT_EQ(help.out, Btdx({"--help"}).out);
  EXPECT_NE(help.out.find("\n  help "), std::string::npos) << help.out;
  for (const char* command : {"list", "extract", "update", "help"}) {
    const Outcome own = Btdx({"help", command});
    EXPECT_EQ(own.exitCode, kDone) << command;
    EXPECT_EQ(own.out, Btdx({command, "--help"}).out) << command;
    EXPECT_TRUE(own.out.find(std::string("Usage: btdx ") + command + " [OPTIONS]") != std::string::npos) << own.out;
  }
}

// One option a line: its names, its value, two blanks, what it does.
TEST(CommandLineTest, HelpGivesEachOptionOnOneLine) {
  const Outcome extract = Btdx({"extract", "--help"});
  EXPECT_NE(extract.out.find("\n  -j, --jobs N  "), std::string::npos) << extract.out;
  EXPECT_NE(extract.out.find("\n  -C, --directory DIR  "), std::string::npos) << extract.out;
  EXPECT_EQ(Btdx({"help", "create"}).out.find("N:N"), std::string::npos);
  for (const char* command : {"", "list", "cat", "verify", "extract", "create", "update", "delete", "mount", "help"}) {
    const std::string help = Btdx(*command == '\0' ? std::vector<std::string>{"--help"}
                                                   : std::vector<std::string>{command, "--help"})
                                 .out;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("  ")) continue;
      // Never the rest of a line before: each starts with a name, and has its text.
      EXPECT_NE(line[2], ' ') << command << ": " << line;
      EXPECT_NE(line.find("  ", 2), std::string::npos) << command << ": " << line;
      EXPECT_EQ(line.find(",-"), std::string::npos) << command << ": " << line;
    }
  }
}

// Where the system cannot mount, the help leaves mount out.
TEST(CommandLineTest, MountIsOfferedOnlyWhereTheSystemMounts) {
  for (const bool mounting : {true, false}) {
    std::ostringstream out, err;
    Console console{out, err};
    EXPECT_EQ(RunCommandLine({"--help"}, console, mounting), kDone);
    const std::vector<std::string> commands = testing::HelpCommands(out.str());
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "mount") != commands.end(), mounting) << out.str();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "extract"), commands.end()) << out.str();
    std::ostringstream noOut, none;
    Console noCommand{noOut, none};
    EXPECT_EQ(RunCommandLine({}, noCommand, mounting), kUsage);
    // Nor does the list of commands that a missing one gets.
    EXPECT_EQ(none.str().find(", mount,") != std::string::npos, mounting) << none.str();
  }
}

TEST(CommandLineTest, NamesOptionSaysWhatItDrives) {
  for (const char* command : {"list", "cat", "verify", "extract", "mount"}) {
    const std::string help = Btdx({command, "--help"}).out;
    const size_t at = help.find("--names ENCODING");
    ASSERT_NE(at, std::string::npos) << help;
    const std::string line = help.substr(at, help.find('\n', at) - at);
    EXPECT_NE(line.find("shown, matched or written"), std::string::npos) << line;
    EXPECT_EQ(line.find("for display"), std::string::npos) << line;
  }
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
