// Names that one system makes and another reads in its code page: a tree
// with CJK names stored without --names, and an archive of UTF-8 names
// extracted without it. Where the system's code page holds the names (on
// POSIX the bytes are taken as they are) all goes through in silence;
// where it does not, the refusal names the code page and --names utf-8,
// and the extraction says once what --names utf-8 would do. Runs natively
// and on the Windows build under Wine alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "cli/names_option.h"
#include "format/archive.h"
#include "platform/text/code_page_encoder.h"
#include "support/archive_writer.h"
#include "support/in_process.h"
#include "support/temp_folder.h"

namespace btdx::cli {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveWriter;
using testing::RunInProcess;
using testing::TempFolder;
using testing::WriteWholeFileForTest;

const std::string kChinese = "\xe4\xb8\xad\xe6\x96\x87";  // 中文, a folder's name
const fs::path kChineseFolder = fs::path(std::u8string(u8"\u4e2d\u6587"));

TEST(NamesAcrossSystemsTest, ACreateRefusalNamesTheCodePageAndTheWayOut) {
  TempFolder folder;
  for (int i = 1; i <= 12; ++i) {
    fs::create_directories(folder / "tree" / kChineseFolder);
    WriteWholeFileForTest(folder / "tree" / kChineseFolder / (std::to_string(i) + ".txt"), "x");
  }
  const std::string archive = (folder / "made.arc").string();
  const testing::CommandOutcome outcome =
      RunInProcess({"create", "-j", "1", "-C", (folder / "tree").string(), archive, "."});
  const platform::CodePageEncoder system = platform::CodePageEncoder::System();
  if (system.Encode(kChinese)) {
    EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    return;
  }
  // One message for the first file (in the order the system lists the
  // folder), one line for all, one for the way out.
  const std::string reason = "the name cannot be written in " + CodePageShown(system.codePage());
  EXPECT_EQ(outcome.exitCode, kSomeFailed);
  const std::string below = "btdx: " + kChinese + static_cast<char>(fs::path::preferred_separator);
  ASSERT_TRUE(outcome.err.starts_with(below)) << outcome.err;
  const size_t firstEnd = outcome.err.find('\n');
  EXPECT_TRUE(outcome.err.substr(0, firstEnd).ends_with(".txt: " + reason)) << outcome.err;
  EXPECT_EQ(outcome.err.substr(firstEnd + 1),
            "btdx: " + archive + ": no archive written: 12 files refused: " + reason +
                "; -v names each\n"
                "btdx: --names utf-8 writes every name, in UTF-8 (readers show such names "
                "with --names utf-8)\n");
  EXPECT_FALSE(fs::exists(archive));
  // Which --names utf-8 does.
  const testing::CommandOutcome utf8 =
      RunInProcess({"create", "-j", "1", "--names", "utf-8", "-C", (folder / "tree").string(), archive, "."});
  EXPECT_EQ(utf8.exitCode, kDone) << utf8.err;
}

TEST(NamesAcrossSystemsTest, CodePagesAreNamedWithTheirEncoding) {
  EXPECT_EQ(CodePageShown(936), "code page 936 (gbk)");
  EXPECT_EQ(CodePageShown(1252), "code page 1252 (cp1252)");
  EXPECT_EQ(CodePageShown(12345), "code page 12345");
}

// Stored names that are UTF-8 beyond ASCII, read where names are a code
// page: said once, with their number; never for ASCII names, names that
// are no UTF-8, or where names are UTF-8 or bytes.
TEST(NamesAcrossSystemsTest, Utf8NamesReadInACodePageAreToldOnce) {
  TempFolder folder;
  const fs::path path = folder / "a.arc";
  ArchiveWriter({{kChinese + "\\a.txt", "a"}, {"caf\xc3\xa9.txt", "b"}, {"plain.txt", "c"},
                 {"caf\xe9.txt", "d"}})  // the last in cp1252: no UTF-8
      .WriteTo(path);
  Result<format::Archive> archive = format::Archive::Open(path);
  ASSERT_TRUE(archive.ok());
  EXPECT_EQ(Utf8NamesNotice(archive.value(), 1252),
            "2 stored names are UTF-8, which this system reads as code page 1252 (cp1252): "
            "--names utf-8 writes them as they were made");
  EXPECT_EQ(Utf8NamesNotice(archive.value(), 65001), std::nullopt);
  EXPECT_EQ(Utf8NamesNotice(archive.value(), 0), std::nullopt);

  ArchiveWriter({{"plain.txt", "c"}, {"caf\xe9.txt", "d"}}).WriteTo(path);
  Result<format::Archive> none = format::Archive::Open(path);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(Utf8NamesNotice(none.value(), 1252), std::nullopt);
}

TEST(NamesAcrossSystemsTest, ExtractWithoutNamesSaysWhatUtf8NamesNeed) {
  TempFolder folder;
  const std::string path = (folder / "a.arc").string();
  ArchiveWriter({{"caf\xc3\xa9.txt", "b"}, {"plain.txt", "c"}}).WriteTo(path);
  const std::optional<std::string> notice =
      Utf8NamesNotice(format::Archive::Open(path).value(), platform::CodePageEncoder::System().codePage());
  const testing::CommandOutcome outcome = RunInProcess({"extract", "-j", "1", "-C", (folder / "out").string(), path});
  EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
  // Natively names are the bytes: nothing to say. Where the system reads
  // them in a code page, the notice, once.
  EXPECT_EQ(outcome.err, notice ? "btdx: " + path + ": " + *notice + "\n" : "");
  const testing::CommandOutcome quiet = RunInProcess({"extract", "-j", "1", "-q", "-C", (folder / "out").string(), path});
  EXPECT_EQ(quiet.err, "");
  const testing::CommandOutcome named =
      RunInProcess({"extract", "-j", "1", "--names", "utf-8", "-C", (folder / "out").string(), path});
  EXPECT_EQ(named.err, "");
}

}  // namespace
}  // namespace btdx::cli
