// `btdx mount -w DIR` end to end: edits made through a real mount as any
// program makes them, shown at once, kept in DIR across an unmount, never
// written to the archive; the faults of the write folder. Needs /dev/fuse
// and root; skipped where either is missing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/mounted_folder-posix.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

#define SKIP_WITHOUT_MOUNTING()                                          \
  if (const std::string why = WhyMountingCannotBeTested(); !why.empty()) \
  GTEST_SKIP() << "mounting cannot be tested here: " << why

const std::vector<StoredFile> kFiles = {{"a.txt", "alpha\n"},
                                        {"d\\b.txt", std::string(300000, 'b') + "end\n", true},
                                        {"d\\e\\c.txt", "gamma\n", true},
                                        {"gone.txt", "to be removed\n"}};

// The tree after the edits that EditThrough makes, as TreeBelow shows it.
Tree Edited() {
  return {{"a.txt", "ALPHA\n"},
          {"d/", ""},
          {"d/b.txt", std::string(300000, 'b') + "end\ntail\n"},
          {"d/e/", ""},
          {"d/moved.txt", "gamma\n"},
          {"new.txt", "fresh\n"},
          {"nf/", ""},
          {"nf/in.txt", "inside\n"}};
}

// Writes `bytes` at `offset` of the file `path` without emptying it; the
// errno that stopped it, or 0.
int WriteInto(const fs::path& path, long offset, const std::string& bytes, const char* mode = "r+b") {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return errno;
  int error = 0;
  if (offset > 0 && std::fseek(file, offset, SEEK_SET) != 0) error = errno;
  if (error == 0 && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) error = errno;
  if (error == 0 && std::fflush(file) != 0) error = errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  return error;
}

// Overwrite, append, a new file, a move, a removal and a new folder.
void EditThrough(const MountedFolder& mount) {
  ASSERT_EQ(WriteInto(mount / "a.txt", 0, "ALPHA"), 0);
  ASSERT_EQ(WriteInto(mount / "d/b.txt", 0, "tail\n", "ab"), 0);
  ASSERT_EQ(WriteInto(mount / "new.txt", 0, "fresh\n", "wb"), 0);
  fs::rename(mount / "d/e/c.txt", mount / "d/moved.txt");
  ASSERT_TRUE(fs::remove(mount / "gone.txt"));
  ASSERT_TRUE(fs::create_directory(mount / "nf"));
  ASSERT_EQ(WriteInto(mount / "nf/in.txt", 0, "inside\n", "wb"), 0);
}

TEST(WriteFolderProgramTest, EditsShowAtOnceAndOutliveTheMount) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter(kFiles).WriteTo(folder / "a.arc");
  const std::string archive = ReadWholeFile(folder / "a.arc");
  const std::vector<fs::path> sources = {folder / "a.arc"};
  const std::vector<std::string> writable = {"-w", (folder / "w").string()};
  {
    MountedFolder mount(sources, folder / "mnt", writable);
    ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
    EditThrough(mount);
    EXPECT_EQ(TreeBelow(folder / "mnt", ""), Edited());
    // A folder of the archive moves by copying, as programs do when told so.
    std::error_code moved;
    fs::rename(mount / "d", mount / "d2", moved);
    EXPECT_EQ(moved, std::errc::cross_device_link);
    // A second mount of the same write folder is refused while this one holds it.
    MountedFolder second(sources, folder / "mnt2", writable);
    EXPECT_EQ(second.result().exitCode, 2);
    EXPECT_NE(second.result().err.find("another mount writes to this folder"), std::string::npos)
        << second.result().err;
    EXPECT_FALSE(IsMountedFolder(folder / "mnt2"));
    EXPECT_TRUE(mount.Unmount());
  }
  EXPECT_EQ(ReadWholeFile(folder / "a.arc"), archive);
  // The folder tells a person what changed, plainly.
  EXPECT_EQ(ReadWholeFile(folder / "w/removed"), "d/e/c.txt\ngone.txt\n");
  EXPECT_EQ(ReadWholeFile(folder / "w/files/d/moved.txt"), "gamma\n");
  {
    MountedFolder again(sources, folder / "mnt", writable);
    ASSERT_EQ(again.result().exitCode, 0) << again.result().err;
    EXPECT_EQ(TreeBelow(folder / "mnt", ""), Edited());
  }
  {
    MountedFolder plain(sources, folder / "mnt");
    ASSERT_EQ(plain.result().exitCode, 0) << plain.result().err;
    EXPECT_EQ(WriteInto(plain / "a.txt", 0, "x"), EROFS);
    EXPECT_EQ(ReadWholeFile(folder / "mnt/gone.txt"), "to be removed\n");
  }
}

TEST(WriteFolderProgramTest, AnArchiveChangedSinceTheEditsBeganIsRefused) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter(kFiles).WriteTo(folder / "a.arc");
  const std::vector<fs::path> sources = {folder / "a.arc"};
  const std::vector<std::string> writable = {"-w", (folder / "w").string()};
  {
    MountedFolder mount(sources, folder / "mnt", writable);
    ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
    ASSERT_EQ(WriteInto(mount / "a.txt", 0, "ALPHA"), 0);
  }
  ArchiveWriter({{"a.txt", "another\n"}}).WriteTo(folder / "a.arc");
  MountedFolder mount(sources, folder / "mnt", writable);
  EXPECT_EQ(mount.result().exitCode, 2);
  EXPECT_NE(mount.result().err.find("holds edits begun over other archives"), std::string::npos)
      << mount.result().err;
  EXPECT_FALSE(IsMountedFolder(folder / "mnt"));
  EXPECT_EQ(ReadWholeFile(folder / "w/files/a.txt"), "ALPHA\n");
}

// A small file system of its own, unmounted when it goes.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    mounted_ = RunChild({"/bin/mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", folder_.string()}).exitCode == 0;
  }
  ~SmallDisk() {
    if (mounted_) RunChild({"/bin/umount", folder_.string()});
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

TEST(WriteFolderProgramTest, AFullDiskRefusesTheWriteAndLosesNoEarlierEdit) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter(kFiles).WriteTo(folder / "a.arc");
  const SmallDisk disk(folder / "small");
  ASSERT_TRUE(disk.mounted());
  const std::vector<fs::path> sources = {folder / "a.arc"};
  const std::vector<std::string> writable = {"-w", (folder / "small/w").string()};
  {
    MountedFolder mount(sources, folder / "mnt", writable);
    ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
    ASSERT_EQ(WriteInto(mount / "a.txt", 0, "ALPHA"), 0);
    ASSERT_EQ(WriteInto(mount / "new.txt", 0, "fresh\n", "wb"), 0);
    EXPECT_EQ(WriteInto(mount / "big.bin", 0, std::string(2 << 20, 'x'), "wb"), ENOSPC);
    ASSERT_TRUE(fs::remove(mount / "big.bin"));
    // A copy that cannot be made leaves the archive's file as it was.
    ASSERT_EQ(WriteInto(mount / "fill.bin", 0, std::string(300000, 'y'), "wb"), 0);
    EXPECT_EQ(WriteInto(mount / "d/b.txt", 0, "tail\n", "ab"), ENOSPC);
    EXPECT_EQ(ReadWholeFile(folder / "mnt/d/b.txt"), std::string(300000, 'b') + "end\n");
    EXPECT_TRUE(mount.Unmount());
  }
  MountedFolder again(sources, folder / "mnt", writable);
  ASSERT_EQ(again.result().exitCode, 0) << again.result().err;
  EXPECT_EQ(ReadWholeFile(folder / "mnt/a.txt"), "ALPHA\n");
  EXPECT_EQ(ReadWholeFile(folder / "mnt/new.txt"), "fresh\n");
  EXPECT_EQ(ReadWholeFile(folder / "mnt/d/b.txt"), std::string(300000, 'b') + "end\n");
}

}  // namespace
}  // namespace btdx
