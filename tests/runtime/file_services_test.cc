/*
 * Checks writing whole files, making directories and copying from an open file, each against a
 * fresh temporary folder. The copy starts at the source handle's current position, and its result
 * pairs an outcome with a reason that is empty on success.
 */
#include "runtime/file_services.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;

TEST(FileServicesTest, WriteWholeFileReplacesContent) {
  TempFolder folder;
  const Text path((folder / "f").string());
  // Longer than the new content, so a write that did not truncate would leave a visible tail.
  WriteWholeFileForTest(folder / "f", "older and longer");
  EXPECT_TRUE(WriteWholeFile(path, ByteBuffer("new", 3)));
  EXPECT_EQ(ReadWholeFile(folder / "f"), "new");
  EXPECT_TRUE(WriteWholeFile(path, ByteBuffer()));
  EXPECT_EQ(ReadWholeFile(folder / "f"), "");
  EXPECT_FALSE(WriteWholeFile(Text((folder / "no/f").string()), ByteBuffer("x", 1)));
}

TEST(FileServicesTest, MakeDirectoryCreatesOneLevel) {
  TempFolder folder;
  EXPECT_TRUE(MakeDirectory(Text((folder / "a").string())));
  EXPECT_FALSE(MakeDirectory(Text((folder / "a").string())));    // exists
  EXPECT_FALSE(MakeDirectory(Text((folder / "b/c").string())));  // parent missing
}

TEST(FileServicesTest, CopiesFromAnOpenFileAsFarAsItGoes) {
  TempFolder folder;
  WriteWholeFileForTest(folder / "source", "0123456789");
  const platform::FileHandle source = platform::OpenFileForReading((folder / "source").string());
  platform::SetFilePosition(source, 4, platform::kMoveFromStart);
  // Asking for more than is left is no error: from position 4, a request for 100 bytes copies the
  // remaining 6.
  const WriteResult written = WriteFileFromOpenFile(Text((folder / "out").string()), source, 100);
  EXPECT_EQ(written.outcome, WriteOutcome::kWritten);
  EXPECT_EQ(written.reason, "");
  EXPECT_EQ(ReadWholeFile(folder / "out"), "456789");
  const WriteResult noFolder =
      WriteFileFromOpenFile(Text((folder / "none/out").string()), source, 1);
  EXPECT_EQ(noFolder.outcome, WriteOutcome::kNotCreated);
  EXPECT_NE(noFolder.reason, "");
  // The file being read is shared with no writer.
  const WriteResult beingRead =
      WriteFileFromOpenFile(Text((folder / "source").string()), source, 1);
  EXPECT_EQ(beingRead.outcome, WriteOutcome::kNotCreated);
  EXPECT_NE(beingRead.reason, "");
  EXPECT_NE(beingRead.reason, noFolder.reason) << "each failure has its own reason";
  // The refused write must fail before it truncates anything.
  EXPECT_EQ(ReadWholeFile(folder / "source"), "0123456789");
  // Closed only now, because the refusal above depends on this handle still being open.
  platform::CloseFile(source);
}

}  // namespace
}  // namespace btdx
