// btdx overrides under the Chinese code page (936), without --names: stored
// names are read in the system code page, as extraction reads them, and meet
// a folder's files of the same names; each path is shown in UTF-8, as the
// file that extraction writes is named. Runs when the system code page is
// 936 (under Wine: LC_ALL=zh_CN.GBK).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

constexpr UINT kChineseCodePage = 936;

fs::path PathOfUtf8(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

TEST(ChineseCodePageTest, OverridesReadStoredNamesAsExtractionDoes) {
  if (::GetACP() != kChineseCodePage) {
    ASSERT_EQ(std::getenv("BTDX_REQUIRE_CODE_PAGE"), nullptr) << "the code page is " << ::GetACP();
    GTEST_SKIP() << "needs the system code page 936 (under Wine: LC_ALL=zh_CN.GBK)";
  }
  const struct {
    const char* title;
    std::string stored;  // GBK
    std::string loose;   // UTF-8, "/" between levels
  } cases[] = {
      {"levels of Chinese names", "\xd6\xd0\xce\xc4\\\xc3\xfb.txt", "\xe4\xb8\xad\xe6\x96\x87/\xe5\x90\x8d.txt"},
      {"second bytes that are those of a separator", "\x95\x5c\xb1\x5c.txt", "\xe6\x98\x9e\xe7\x9b\xb6.txt"},
      {"a separator after a character that ends in its byte", "\x95\x5c\\\xb1\x5c.txt",
       "\xe6\x98\x9e/\xe7\x9b\xb6.txt"},
      {"a Chinese folder, an ASCII file of another case", "\xd6\xd0\xce\xc4\\Read.TXT",
       "\xe4\xb8\xad\xe6\x96\x87/read.txt"},
  };
  TempFolder folder;
  int run = 0;
  for (const auto& c : cases) {
    const fs::path caseFolder = folder / ("case" + std::to_string(run++));
    const fs::path archive = caseFolder / "names.arc", loose = caseFolder / "loose", layered = caseFolder / "layered";
    const fs::path looseFile = loose / PathOfUtf8(c.loose);
    fs::create_directories(looseFile.parent_path());
    WriteWholeFileForTest(looseFile, "loose");
    ArchiveWriter({{c.stored, "archive"}}).WriteTo(archive);

    const ChildResult extracted = RunChild({BTDX_PROGRAM_PATH, "extract", "-C", layered.string(), archive.string()});
    ASSERT_EQ(extracted.exitCode, 0) << c.title << ": " << extracted.err;
    const std::vector<fs::path> written = FilesBelow(layered);
    ASSERT_EQ(written.size(), 1u) << c.title;
    EXPECT_TRUE(fs::exists(layered / PathOfUtf8(c.loose))) << c.title << ": extraction writes the folder's file";
    CopyOver(loose, layered);
    EXPECT_EQ(FilesBelow(layered).size(), 1u) << c.title << ": the folder's file lands on the entry's";

    const ChildResult result = RunChild({BTDX_PROGRAM_PATH, "overrides", archive.string(), loose.string()});
    EXPECT_EQ(result.exitCode, 0) << c.title << ": " << result.err;
    EXPECT_EQ(result.out, Utf8Of(written.front().lexically_relative(layered).make_preferred()) + "\r\n  " +
                              archive.string() + "#1\r\n  " + Utf8Of(fs::path(looseFile).make_preferred()) +
                              " (shown)\r\n")
        << c.title;
  }
}

}  // namespace
}  // namespace btdx
