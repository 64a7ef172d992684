// `btdx mount -w DIR` end to end: edits made through a real mount as any
// program makes them, shown at once, kept in DIR across an unmount, never
// written to the archive; the faults of the write folder. Needs /dev/fuse
// and root; skipped where either is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/independent_reader.h"
#include "support/mounted_folder-posix.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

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

// The files of the archive at `path` as a second reader finds them, by
// their paths ("/" between levels).
Tree FilesOf(const fs::path& path) {
  const ReadBack read = ReadIndependently(path);
  Tree files;
  if (!read.archive) {
    files["<unreadable>"] = read.error;
    return files;
  }
  for (const ReadBackEntry& entry : read.archive->entries) {
    std::string name = entry.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    files[name] = entry.bytes;
  }
  return files;
}

Tree FilesIn(const Tree& tree) {
  Tree files;
  for (const auto& [path, bytes] : tree) {
    if (!path.ends_with('/')) files[path] = bytes;
  }
  return files;
}

TEST(WriteFolderProgramTest, ApplyGivesTheArchiveThatUpdateAndDeleteGiveByHand) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter(kFiles).WriteTo(folder / "a.arc");
  const std::vector<std::string> writable = {"-w", (folder / "w").string()};
  {
    MountedFolder mount({folder / "a.arc"}, folder / "mnt", writable);
    ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
    EditThrough(mount);
  }
  fs::copy_file(folder / "a.arc", folder / "by-hand.arc");
  const std::string byHand = (folder / "by-hand.arc").string();
  ASSERT_EQ(RunBtdx({"delete", "-q", byHand, "d/e/c.txt", "gone.txt"}).exitCode, 0);
  const ChildResult updated = RunBtdx({"update", "-q", "-C", (folder / "w/files").string(), byHand, "a.txt", "d/b.txt",
                                       "d/moved.txt", "new.txt", "nf/in.txt"});
  ASSERT_EQ(updated.exitCode, 0) << updated.err;
  const ChildResult applied = RunBtdx({"apply", "-q", (folder / "w").string()});
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_EQ(ReadWholeFile(folder / "a.arc"), ReadWholeFile(folder / "by-hand.arc"));
  EXPECT_EQ(FilesOf(folder / "a.arc"), FilesIn(Edited()));
  EXPECT_FALSE(fs::exists(folder / "a.arc.btdx-apply"));
  // Applied once: the archive is no longer the one the edits began on.
  const std::string after = ReadWholeFile(folder / "a.arc");
  const ChildResult again = RunBtdx({"apply", (folder / "w").string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("changed since the mount began"), std::string::npos) << again.err;
  EXPECT_EQ(ReadWholeFile(folder / "a.arc"), after);
}

TEST(WriteFolderProgramTest, ApplyIsRefusedWhileAMountHoldsTheFolder) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter(kFiles).WriteTo(folder / "a.arc");
  const std::string archive = ReadWholeFile(folder / "a.arc");
  MountedFolder mount({folder / "a.arc"}, folder / "mnt", {"-w", (folder / "w").string()});
  ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
  ASSERT_EQ(WriteInto(mount / "a.txt", 0, "ALPHA"), 0);
  const ChildResult applied = RunBtdx({"apply", (folder / "w").string()});
  EXPECT_EQ(applied.exitCode, 2);
  EXPECT_NE(applied.err.find("a mount writes to this folder"), std::string::npos) << applied.err;
  EXPECT_EQ(ReadWholeFile(folder / "a.arc"), archive);
}

// Random edits through the mount against a model of the tree, which the
// archive matches once they are applied. keep.txt is never touched: an
// archive keeps at least one entry.
TEST(WriteFolderProgramTest, RandomEditsThroughTheMountAreTheArchiveAfterApply) {
  SKIP_WITHOUT_MOUNTING();
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    std::mt19937_64 random(seed);
    const auto bytes = [&random](size_t size) {
      std::string made(size, '\0');
      for (char& c : made) c = static_cast<char>('a' + random() % 26);
      return made;
    };
    const std::vector<StoredFile> files = {{"keep.txt", "kept"},
                                           {"a.txt", bytes(5000), true},
                                           {"d\\b.bin", bytes(200)},
                                           {"d\\e\\c.txt", bytes(90000), true}};
    TempFolder folder;
    ArchiveWriter(files).WriteTo(folder / "a.arc");
    Tree model = {{"keep.txt", "kept"},   {"a.txt", files[1].data}, {"d/", ""},
                  {"d/b.bin", files[2].data}, {"d/e/", ""},         {"d/e/c.txt", files[3].data}};
    const std::string title = "seed " + std::to_string(seed);
    {
      MountedFolder mount({folder / "a.arc"}, folder / "mnt", {"-w", (folder / "w").string()});
      ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
      for (int step = 0; step < 30; ++step) {
        std::vector<std::string> fileList, folderList = {""};
        for (const auto& [path, content] : model) {
          if (path == "keep.txt") continue;
          if (path.ends_with('/')) {
            folderList.push_back(path);
          } else {
            fileList.push_back(path);
          }
        }
        const std::string in = folderList[random() % folderList.size()];
        const std::string fresh = in + "n" + std::to_string(step);
        const std::string file = fileList.empty() ? "" : fileList[random() % fileList.size()];
        const std::string at = title + " step " + std::to_string(step);
        switch (random() % 6) {
          case 0:
            if (!file.empty()) {
              const size_t offset = random() % (model[file].size() + 1);
              const std::string written = bytes(1 + random() % 3000);
              ASSERT_EQ(WriteInto(mount / file, static_cast<long>(offset), written), 0) << at;
              if (model[file].size() < offset + written.size()) model[file].resize(offset + written.size());
              model[file].replace(offset, written.size(), written);
            }
            break;
          case 1:
            if (!file.empty()) {
              const std::string written = bytes(random() % 2000);
              ASSERT_EQ(WriteInto(mount / file, 0, written, "ab"), 0) << at;
              model[file] += written;
            }
            break;
          case 2: {
            const std::string written = bytes(random() % 2000);
            ASSERT_EQ(WriteInto(mount / fresh, 0, written, "wb"), 0) << at;
            model[fresh] = written;
            break;
          }
          case 3:
            if (!file.empty()) {
              fs::rename(mount / file, mount / fresh);
              model[fresh] = model[file];
              model.erase(file);
            }
            break;
          case 4:
            if (!file.empty()) {
              ASSERT_TRUE(fs::remove(mount / file)) << at;
              model.erase(file);
            }
            break;
          case 5:
            ASSERT_TRUE(fs::create_directory(mount / fresh)) << at;
            model[fresh + "/"] = "";
            break;
        }
      }
      ASSERT_EQ(TreeBelow(folder / "mnt", ""), model) << title;
    }
    const ChildResult applied = RunBtdx({"apply", "-q", (folder / "w").string(), (folder / "a.arc").string()});
    ASSERT_EQ(applied.exitCode, 0) << title << ": " << applied.err;
    EXPECT_EQ(FilesOf(folder / "a.arc"), FilesIn(model)) << title;
  }
}

// A file of the mount held open, unbuffered, so that each write and read
// reaches the mount as it is made.
class OpenFile {
 public:
  OpenFile(const fs::path& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  // Open for writing alone, and not emptied: the C library has no mode for that.
  static std::unique_ptr<OpenFile> WriteOnly(const fs::path& path) {
    auto file = std::make_unique<OpenFile>();
    const int descriptor = ::open(path.c_str(), O_WRONLY);
    if (descriptor >= 0) file->file_ = fdopen(descriptor, "w");
    if (file->file_ != nullptr) std::setvbuf(file->file_, nullptr, _IONBF, 0);
    return file;
  }
  OpenFile() = default;
  ~OpenFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool open() const { return file_ != nullptr; }
  bool WriteAt(size_t offset, const std::string& bytes) {
    return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() && std::fflush(file_) == 0;
  }
  // Up to `size` bytes at `offset`, fewer at the end.
  std::string ReadAt(size_t offset, size_t size) {
    std::string bytes(size, '\0');
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return "<cannot seek>";
    bytes.resize(std::fread(bytes.data(), 1, size, file_));
    return bytes;
  }

 private:
  std::FILE* file_ = nullptr;
};

// After a mount of the archive folder/a.arc with the write folder
// folder/w: the write folder holds the files as they are, for a person and
// for the next mount of folder/mnt; the archive is as it was.
void ExpectKeptAfterTheMount(const fs::path& folder, const std::vector<fs::path>& sources,
                             const std::vector<std::string>& writable,
                             const std::map<std::string, std::string>& model, const std::string& archive,
                             const std::string& title) {
  for (const auto& [path, content] : model) {
    EXPECT_EQ(ReadWholeFile(folder / "w/files" / path), content) << title << " " << path;
  }
  EXPECT_EQ(ReadWholeFile(folder / "a.arc"), archive) << title;
  MountedFolder again(sources, folder / "mnt", writable);
  ASSERT_EQ(again.result().exitCode, 0) << again.result().err;
  for (const auto& [path, content] : model) {
    EXPECT_EQ(ReadWholeFile(folder / "mnt" / path), content) << title << " " << path;
  }
}

std::string RandomBytes(std::mt19937_64& random, size_t size) {
  std::string made(size, '\0');
  for (char& c : made) c = static_cast<char>(random());
  return made;
}

// Writes of every size at any offset, past the end too, through several
// handles of one file at once and resizes by its path, against a model of
// the file; handles opened for reading before the first write, whose pages
// the system keeps, read what the writers wrote. Writes of more than a
// request's worth come to the mount in several pieces.
TEST(WriteFolderProgramTest, WritesAtRandomPlacesThroughManyHandlesAreTheModel) {
  SKIP_WITHOUT_MOUNTING();
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    std::mt19937_64 random(seed);
    const auto bytes = [&random](size_t size) { return RandomBytes(random, size); };
    const std::string title = "seed " + std::to_string(seed);
    const std::vector<StoredFile> files = {{"keep.txt", "kept"}, {"d\\b.bin", bytes(700000), true}};
    TempFolder folder;
    ArchiveWriter(files).WriteTo(folder / "a.arc");
    const std::string archive = ReadWholeFile(folder / "a.arc");
    const std::vector<fs::path> sources = {folder / "a.arc"};
    const std::vector<std::string> writable = {"-w", (folder / "w").string()};
    // The file from the archive, and one made through the mount.
    std::map<std::string, std::string> model = {{"d/b.bin", files[1].data}, {"new.bin", ""}};
    {
      MountedFolder mount(sources, folder / "mnt", writable);
      ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
      ASSERT_EQ(WriteInto(mount / "new.bin", 0, "", "wb"), 0) << title;
      std::map<std::string, std::vector<std::unique_ptr<OpenFile>>> readers, writers;
      for (const auto& [path, content] : model) {
        for (int i = 0; i < 2; ++i) {
          readers[path].push_back(std::make_unique<OpenFile>(mount / path, "rb"));
          ASSERT_TRUE(readers[path].back()->open()) << title << " " << path;
          EXPECT_EQ(readers[path].back()->ReadAt(0, content.size() + 1), content) << title << " " << path;
        }
        // The third writes through a handle that cannot read.
        for (int i = 0; i < 3; ++i) {
          writers[path].push_back(i < 2 ? std::make_unique<OpenFile>(mount / path, "r+b") : OpenFile::WriteOnly(mount / path));
          ASSERT_TRUE(writers[path].back()->open()) << title << " " << path;
        }
      }
      for (int step = 0; step < 60; ++step) {
        const std::string at = title + " step " + std::to_string(step);
        const std::string path = random() % 2 == 0 ? "d/b.bin" : "new.bin";
        std::string& content = model[path];
        const uint64_t kind = random() % 8;
        if (kind == 0) {
          const size_t size = random() % (content.size() + 5000);
          fs::resize_file(mount / path, size);
          content.resize(size, '\0');
        } else if (kind == 1) {
          const size_t offset = random() % (content.size() + 1);
          const size_t size = 1 + random() % 300000;
          EXPECT_EQ(readers[path][random() % 2]->ReadAt(offset, size), content.substr(offset, size)) << at;
        } else {
          // Mostly small, sometimes over a request's worth; now and then
          // past the end, leaving a hole that reads as zeros.
          const size_t size = random() % 4 == 0 ? 1 + random() % 1300000 : 1 + random() % 9000;
          const size_t offset = random() % (content.size() + (random() % 4 == 0 ? 70000 : 1));
          const std::string written = bytes(size);
          ASSERT_TRUE(writers[path][random() % 3]->WriteAt(offset, written)) << at;
          if (content.size() < offset + size) content.resize(offset + size, '\0');
          content.replace(offset, size, written);
        }
      }
      for (const auto& [path, content] : model) {
        EXPECT_EQ(ReadWholeFile(mount / path), content) << title << " " << path;
        EXPECT_EQ(readers[path][0]->ReadAt(0, content.size() + 1), content) << title << " " << path;
      }
    }
    ExpectKeptAfterTheMount(folder.Path(), sources, writable, model, archive, title);
  }
}

// Handles of every kind opened and closed at random while others write
// and read, against a model of the files: the kernel serves a handle
// through its cache, past it, or (where it may) from the write folder's
// file itself, and how depends on which handles of the node are open at
// the time; every way must read what the model holds.
TEST(WriteFolderProgramTest, HandlesOpenedAndClosedAtRandomReadTheModel) {
  SKIP_WITHOUT_MOUNTING();
  enum class Kind { kReading, kWritingOnly, kBoth };
  struct Handle {
    std::string path;
    Kind kind;
    std::unique_ptr<OpenFile> file;
  };
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    std::mt19937_64 random(seed);
    const auto bytes = [&random](size_t size) { return RandomBytes(random, size); };
    const std::string title = "seed " + std::to_string(seed);
    const std::vector<StoredFile> files = {{"d\\b.bin", bytes(500000), true}, {"c.txt", "stored\n"}};
    TempFolder folder;
    ArchiveWriter(files).WriteTo(folder / "a.arc");
    const std::string archive = ReadWholeFile(folder / "a.arc");
    const std::vector<fs::path> sources = {folder / "a.arc"};
    const std::vector<std::string> writable = {"-w", (folder / "w").string()};
    std::map<std::string, std::string> model = {{"d/b.bin", files[0].data}, {"c.txt", files[1].data}};
    {
      MountedFolder mount(sources, folder / "mnt", writable);
      ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
      std::vector<Handle> handles;
      const auto pick = [&](bool reads, bool writes) -> Handle* {
        std::vector<Handle*> fit;
        for (Handle& handle : handles) {
          if ((!reads || handle.kind != Kind::kWritingOnly) && (!writes || handle.kind != Kind::kReading)) {
            fit.push_back(&handle);
          }
        }
        return fit.empty() ? nullptr : fit[random() % fit.size()];
      };
      for (int step = 0; step < 200; ++step) {
        const std::string at = title + " step " + std::to_string(step);
        const uint64_t action = random() % 10;
        if (action < 3 && handles.size() < 6) {
          const std::string path = random() % 3 == 0 ? "c.txt" : "d/b.bin";
          const Kind kind = static_cast<Kind>(random() % 3);
          std::unique_ptr<OpenFile> file = kind == Kind::kReading ? std::make_unique<OpenFile>(mount / path, "rb")
                                           : kind == Kind::kBoth  ? std::make_unique<OpenFile>(mount / path, "r+b")
                                                                  : OpenFile::WriteOnly(mount / path);
          ASSERT_TRUE(file->open()) << at << " " << path << " " << std::strerror(errno);
          handles.push_back({path, kind, std::move(file)});
        } else if (action < 5 && !handles.empty()) {
          handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(random() % handles.size()));
        } else if (action < 7) {
          if (Handle* writer = pick(false, true)) {
            std::string& content = model[writer->path];
            const size_t size = random() % 5 == 0 ? 1 + random() % 1200000 : 1 + random() % 5000;
            const size_t offset = random() % (content.size() + (random() % 5 == 0 ? 9000 : 1));
            const std::string written = bytes(size);
            ASSERT_TRUE(writer->file->WriteAt(offset, written)) << at;
            if (content.size() < offset + size) content.resize(offset + size, '\0');
            content.replace(offset, size, written);
          }
        } else if (action < 9) {
          if (Handle* reader = pick(true, false)) {
            const std::string& content = model[reader->path];
            const size_t offset = random() % (content.size() + 1);
            const size_t size = 1 + random() % 400000;
            EXPECT_EQ(reader->file->ReadAt(offset, size), content.substr(offset, size)) << at << " " << reader->path;
          }
        } else {
          const std::string path = random() % 2 == 0 ? "c.txt" : "d/b.bin";
          if (random() % 2 == 0) {
            EXPECT_EQ(ReadWholeFile(mount / path), model[path]) << at << " " << path;
          } else {
            const size_t size = random() % (model[path].size() + 3000);
            fs::resize_file(mount / path, size);
            model[path].resize(size, '\0');
          }
        }
      }
      handles.clear();
      for (const auto& [path, content] : model) {
        EXPECT_EQ(ReadWholeFile(mount / path), content) << title << " " << path;
        EXPECT_EQ(fs::file_size(mount / path), content.size()) << title << " " << path;
      }
    }
    ExpectKeptAfterTheMount(folder.Path(), sources, writable, model, archive, title);
  }
}

// A program that maps a file into memory and changes it there, as
// databases and some editors do: the change reaches the write folder, and
// every later reader, whether the handle it maps was passed to the kernel
// (alone on the file) or served through its cache (beside a reader).
TEST(WriteFolderProgramTest, ChangesMadeInAMappedFileReachTheWriteFolder) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter(kFiles).WriteTo(folder / "a.arc");
  const std::vector<std::string> writable = {"-w", (folder / "w").string()};
  MountedFolder mount({folder / "a.arc"}, folder / "mnt", writable);
  ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
  for (const bool beside : {false, true}) {
    const std::string title = beside ? "beside a reader" : "alone";
    const fs::path path = mount / "a.txt";
    const std::string before = ReadWholeFile(path);
    const std::unique_ptr<OpenFile> reader = beside ? std::make_unique<OpenFile>(path, "rb") : nullptr;
    if (reader) {
      EXPECT_EQ(reader->ReadAt(0, before.size()), before) << title;
    }
    const int descriptor = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(descriptor, 0) << title << ": " << std::strerror(errno);
    void* mapped = ::mmap(nullptr, before.size(), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    ASSERT_NE(mapped, MAP_FAILED) << title << ": " << std::strerror(errno);
    std::string after = before;
    after[0] = beside ? 'B' : 'A';
    static_cast<char*>(mapped)[0] = after[0];
    ASSERT_EQ(::msync(mapped, before.size(), MS_SYNC), 0) << title;
    ::munmap(mapped, before.size());
    ::close(descriptor);
    EXPECT_EQ(ReadWholeFile(path), after) << title;
    EXPECT_EQ(ReadWholeFile(folder / "w/files/a.txt"), after) << title;
    if (reader) {
      EXPECT_EQ(reader->ReadAt(0, after.size() + 1), after) << title;
    }
  }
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
