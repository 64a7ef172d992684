// The Windows side of the platform seam: paths, the standard handles, boxes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text/code_page.h"
#include "platform/process/console.h"
#include "platform/files/file.h"
#include "platform/files/long_path-win32.h"
#include "platform/trees/output_folder.h"
#include "platform/process/process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx::platform {
namespace {

using btdx::testing::RunInChild;
using btdx::testing::TempFolder;
using btdx::testing::WriteWholeFileForTest;

std::u16string CurrentFolder() {
  wchar_t folder[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
  // On success the returned count leaves out the closing null, so it is the length of the string.
  // wchar_t has 16 bits on Windows, which lets its units be read as char16_t.
  return std::u16string(reinterpret_cast<const char16_t*>(folder), length);
}

TEST(LongPathTest, PrefixRules) {
  struct Case { std::u16string path; std::u16string opened; };
  for (const Case& c : std::vector<Case>{
           {u"C:\\Data\\Main.arc", u"\\\\?\\C:\\Data\\Main.arc"},
           {u"C:\\Data/sub/Main.arc", u"\\\\?\\C:\\Data\\sub\\Main.arc"},
           {u"C:\\Data\\.\\sub\\..\\..\\Main.arc", u"\\\\?\\C:\\Main.arc"},
           {u"\\\\srv\\share/x/Main.arc", u"\\\\?\\UNC\\srv\\share\\x\\Main.arc"},
           {u".\\Main.arc", u".\\Main.arc"},
           {u"..\\Main.arc", u"..\\Main.arc"},
           {u"\\\\srv\\share\\Main.arc", u"\\\\?\\UNC\\srv\\share\\Main.arc"},
           {u"\\\\?\\C:\\x.arc", u"\\\\?\\C:\\x.arc"},
           {u"\\\\.\\C:\\x.arc", u"\\\\.\\C:\\x.arc"},
       }) {
    EXPECT_EQ(LongPathOf(c.path), c.opened);
  }
  std::u16string here = CurrentFolder();
  if (here.back() != u'\\') here += u'\\';
  EXPECT_EQ(LongPathOf(u"Main.arc"), u"\\\\?\\" + here + u"Main.arc");
  EXPECT_EQ(LongPathOf(u"sub/Main.arc"), u"\\\\?\\" + here + u"sub\\Main.arc");
}

TEST(LongPathTest, ABareNameOpensInTheCurrentFolder) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "bare.arc", "bare");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const FileHandle file = OpenFileWide(u"bare.arc", kGenericRead, kOpenExisting,
                                       kShareReadWriteDelete, 0);
  // Restored before the first assertion that can leave the test: Windows does not remove a folder
  // that is a process's current one, and TempFolder removes it at the end.
  std::filesystem::current_path(before);
  ASSERT_NE(file, kInvalidFile);
  // Eight zeroed bytes for a four-byte file keep a null after the text, which the string
  // comparison needs.
  char bytes[8] = {};
  EXPECT_EQ(ReadFileInto(file, bytes, sizeof bytes), 4);
  EXPECT_STREQ(bytes, "bare");
  CloseFile(file);
}

TEST(PlatformTest, PositionsAndSizesAreSixtyFourBit) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "f", "0123456789");
  const FileHandle file = OpenFileForReading((folder / "f").string());
  ASSERT_NE(file, kInvalidFile);
  EXPECT_EQ(GetFileSize(file), 10);
  EXPECT_EQ(SetFilePosition(file, -3, kMoveFromEnd), 7);
  // 7 - 20 would lie before the start of the file, so the move is refused.
  EXPECT_EQ(SetFilePosition(file, -20, kMoveFromCurrent), -1);  // stays at 7
  EXPECT_EQ(SetFilePosition(file, 0, kMoveFromCurrent), 7);
  // A position whose low half is all ones is a position, not a failure.
  EXPECT_EQ(SetFilePosition(file, 0xFFFFFFFFll, kMoveFromStart), 0xFFFFFFFFll);
  // Here the low half is zero and the whole position sits in the high half, so cutting it to 32
  // bits would give 0.
  EXPECT_EQ(SetFilePosition(file, int64_t{5} << 32, kMoveFromStart), int64_t{5} << 32);
  char byte;
  EXPECT_EQ(ReadFileInto(file, &byte, 1), 0);  // past the end
  CloseFile(file);
}

TEST(PlatformTest, AFileBeingWrittenIsSharedWithNobody) {
  TempFolder folder;
  const std::string path = (folder / "locked").string();
  const FileHandle writer = CreateFileForWriting(path);
  ASSERT_NE(writer, kInvalidFile);
  EXPECT_EQ(OpenFileForReading(path), kInvalidFile);
  // The writer has to be closed first, or the next open would be refused like the one above.
  CloseFile(writer);
  const FileHandle reader = OpenFileForReading(path);
  EXPECT_NE(reader, kInvalidFile);
  EXPECT_EQ(CreateFileForWriting(path), kInvalidFile) << "the archive is never replaced";
  CloseFile(reader);
}

TEST(PlatformTest, DirectoriesOneLevelAtATime) {
  TempFolder folder;
  EXPECT_TRUE(MakeDirectory((folder / "a").string()));
  // A folder that already exists counts as a failure, and a missing parent is not created on the
  // way.
  EXPECT_FALSE(MakeDirectory((folder / "a").string()));
  EXPECT_FALSE(MakeDirectory((folder / "missing\\b").string()));
}

TEST(PlatformTest, StandardOutputIsTakenAnewAtEveryWrite) {
  TempFolder folder;
  const std::string path = (folder / "out").string();
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                    nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE before = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, file);
  // The handle was swapped while the process was running, so the bytes reach the file only if the
  // handle is looked up during this call. The count is checked after the old handle is back.
  const int64_t written = WriteStandardOutput("\xb4\xed\r\n", 4);
  ::SetStdHandle(STD_OUTPUT_HANDLE, before);
  ::CloseHandle(file);
  EXPECT_EQ(written, 4);
  // The file was opened with share mode 0, so it can be read back only once its handle is closed.
  EXPECT_EQ(btdx::testing::ReadWholeFile(folder / "out"), "\xb4\xed\r\n");
}

TEST(PlatformTest, NoConsoleReadWhenInputIsNotAConsole) {
  const auto child = RunInChild([] {
    const bool read = ReadConsoleBytes(2048).has_value();
    // Both words have four bytes, so one length serves either answer.
    WriteStandardOutput(read ? "read" : "none", 4);
  });
  EXPECT_EQ(child.out, "none");
}

TEST(PlatformTest, TheDoubleByteStep) {
  EXPECT_EQ(SystemCharacterStep(), CharacterStep::kDoubleByteLead);
  // One character each; the first has the byte 0x5C as its second byte.
  EXPECT_EQ(MultiByteToWide("\xb1\x5c\xb1\xed", 936), u"\u76f6\u8868");
  // Conversion ends at the first null; code page 0 stands for the system's ANSI code page.
  EXPECT_EQ(MultiByteToWide("a\0b", 0), u"a");
  EXPECT_EQ(MultiByteToWide("abc", 12345), u"");  // no such code page
}

TEST(PlatformTest, BoxTextIsCutToItsBuffer) {
  EXPECT_EQ(FormatBoxText(256, "number is %d. \r\n%s", 6, "text"), "number is 6. \r\ntext");
  // A buffer of 8 holds seven characters and the closing null.
  EXPECT_EQ(FormatBoxText(8, "%s", "0123456789"), "0123456");
  const std::string longName(2000, 'x');
  // The buffer has room for all 2000 characters, yet 1024 remain: a second limit applies besides
  // the buffer size.
  EXPECT_EQ(FormatBoxText(4096, "%s", longName.c_str()).size(), 1024u);
}

// Without a display the box cannot be shown: the call returns at once (no
// test waits for a click) and the text goes to standard error.
TEST(PlatformTest, AnErrorBoxNeverWaitsWithoutADisplay) {
  // Run in a child so that a box waiting for a click would show up as a timeout there instead of
  // blocking this process.
  const auto child = RunInChild([] {
    ShowErrorBox("\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3", "error");
    WriteStandardOutput("returned", 8);
  });
  EXPECT_FALSE(child.timedOut);
  EXPECT_EQ(child.out, "returned");
  EXPECT_EQ(child.err, "error: \xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\n");
}

TEST(SameNameKeyTest, NamesTheSystemTakesForOneFileShareAKey) {
  const OutputFolder::LevelKey key = OutputFolder::SameNameKey(NameForm::kUtf8);
  const auto same = [&](std::string_view a, std::string_view b) {
    // Each key gets its own scratch string, so building the second cannot overwrite storage the
    // first may still use.
    std::string scratchA, scratchB;
    return key(a, scratchA) == key(b, scratchB);
  };
  EXPECT_TRUE(same("Docs", "dOCS"));
  EXPECT_TRUE(same("\xc3\x84.txt", "\xc3\xa4.TXT"));  // "Ä.txt", "ä.TXT"
  EXPECT_TRUE(same("a.txt", "a.txt. . "));            // trailing dots and blanks dropped
  EXPECT_FALSE(same("a.txt", "b.txt"));
  // Case is folded but accents are kept, so a letter with an umlaut and the plain one remain
  // different files.
  EXPECT_FALSE(same("\xc3\xa4", "a"));
}

}  // namespace
}  // namespace btdx::platform
