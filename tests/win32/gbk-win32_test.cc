// The program under the Chinese code page (936), where the second byte of a
// double-byte character may be 0x5C, the byte of "\". Runs when the system
// code page is 936 (under Wine: LC_ALL=zh_CN.GBK).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/text/byte_size.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

constexpr UINT kChineseCodePage = 936;

// 昞 and 盶: both end in the byte 0x5C.
constexpr const char* kFolderName = "\x95\x5c\xb1\x5c";
const std::string kNestedName = "\x95\x5c\\\xb1\x5c.txt";  // 昞\盶.txt
const std::string kDeepName = "a\xb1\x5c\\\x95\x5c\\b.txt";  // a盶\昞\b.txt
const std::string kFlatName = "\x95\x5c\xb1\x5c.txt";  // 昞盶.txt, at the top

std::wstring WideOf(const std::string& bytes) {
  const int units = ::MultiByteToWideChar(kChineseCodePage, 0, bytes.data(),
                                          static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(kChineseCodePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                        wide.data(), units);
  return wide;
}

std::string BytesOf(const std::wstring& wide) {
  const int length = ::WideCharToMultiByte(kChineseCodePage, 0, wide.data(),
                                           static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                           nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(kChineseCodePage, 0, wide.data(), static_cast<int>(wide.size()),
                        bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// Every entry below `folder`, by its UTF-16 name, "\" between levels.
std::set<std::wstring> WideTree(const fs::path& folder) {
  std::set<std::wstring> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    tree.insert(entry.path().lexically_relative(folder).wstring() +
                (entry.is_directory() ? L"\\" : L""));
  }
  return tree;
}

std::string Line(int number, const std::string& name, int64_t size) {
  return std::to_string(number) + " " + name + " " + platform::FormatByteSize(size) + "\r\n";
}

TEST(ChineseCodePageTest, NamesAreSplitOnlyAtTrueSeparators) {
  if (::GetACP() != kChineseCodePage) {
    // The run made for this test says so; elsewhere it is passed over.
    ASSERT_EQ(std::getenv("BTDX_REQUIRE_CODE_PAGE"), nullptr) << "the code page is " << ::GetACP();
    GTEST_SKIP() << "needs the system code page 936 (under Wine: LC_ALL=zh_CN.GBK)";
  }
  TempFolder outer;
  const fs::path folder = outer.Path() / WideOf(kFolderName);
  fs::create_directory(folder);
  const fs::path archive = folder / L"Main.arc";
  ArchiveWriter({{kNestedName, "nested"}, {kDeepName, "deep"}}).WriteTo(archive);
  // The path in the system code page, with 0x5C second bytes in its folder.
  const std::string archivePath = BytesOf(archive.wstring());
  ASSERT_NE(archivePath.find(kFolderName), std::string::npos);

  const ChildResult result = RunChild({UnpackProgram(), archivePath});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, Line(1, kNestedName, 6) + Line(2, kDeepName, 4));
  const std::wstring nested = WideOf(kNestedName);
  const std::wstring deep = WideOf(kDeepName);
  EXPECT_EQ(WideTree(folder),
            (std::set<std::wstring>{L"Main.arc", WideOf("\x95\x5c\\"), nested,
                                    WideOf("a\xb1\x5c\\"), WideOf("a\xb1\x5c\\\x95\x5c\\"), deep}));
  EXPECT_EQ(ReadWholeFile(folder / nested), "nested");
  EXPECT_EQ(ReadWholeFile(folder / deep), "deep");
  EXPECT_EQ(WideTree(outer.Path()).size(), WideTree(folder).size() + 1) << "nothing beside it";
}

// btdx extract without --names reads the stored bytes in the code page as
// the unpacker does: a 0x5C that ends a character is no separator.
TEST(ChineseCodePageTest, ExtractSplitsNamesOnlyAtTrueSeparators) {
  if (::GetACP() != kChineseCodePage) {
    ASSERT_EQ(std::getenv("BTDX_REQUIRE_CODE_PAGE"), nullptr) << "the code page is " << ::GetACP();
    GTEST_SKIP() << "needs the system code page 936 (under Wine: LC_ALL=zh_CN.GBK)";
  }
  TempFolder folder;
  const fs::path archive = folder.Path() / "names.arc";
  const fs::path out = folder.Path() / "out";
  ArchiveWriter({{kFlatName, "flat"}, {kNestedName, "nested"}, {kDeepName, "deep"}}).WriteTo(archive);

  const ChildResult result = RunChild({BTDX_PROGRAM_PATH, "extract", "-C", out.string(), archive.string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::wstring flat = WideOf(kFlatName), nested = WideOf(kNestedName), deep = WideOf(kDeepName);
  EXPECT_EQ(WideTree(out), (std::set<std::wstring>{flat, WideOf("\x95\x5c\\"), nested, WideOf("a\xb1\x5c\\"),
                                                   WideOf("a\xb1\x5c\\\x95\x5c\\"), deep}));
  EXPECT_EQ(ReadWholeFile(out / flat), "flat");
  EXPECT_EQ(ReadWholeFile(out / nested), "nested");
  EXPECT_EQ(ReadWholeFile(out / deep), "deep");
}

}  // namespace
}  // namespace btdx
