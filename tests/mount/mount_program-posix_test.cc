// `btdx mount` end to end: the built program mounts an archive on a fresh
// folder, the test reads it as any program would, and the folder is always
// unmounted again. Needs /dev/fuse and root; skipped where either is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/xattr.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;


// Whether the system's table of mounts lists `folder`.
bool IsMounted(const fs::path& folder) {
  // The kernel's own table is asked rather than the folder itself, so the answer also holds for a
  // tree whose program was killed, where a plain look at the folder would fail.
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  // The spaces on both sides make the whole field match: "/tmp/t/mnt" is not found in a line for
  // "/tmp/t/mnt2". The folder must therefore be given as the full path that the table holds.
  const std::string field = " " + folder.string() + " ";
  while (std::getline(table, line)) {
    if (line.find(field) != std::string::npos) return true;
  }
  return false;
}

// An empty string means that mounting can be tested; the macro below skips with whatever else is
// returned.
std::string WhyMountingCannotBeTested() {
  if (!fs::exists("/dev/fuse")) return "no /dev/fuse";
  const ChildResult id = RunChild({"/usr/bin/id", "-u"});
  if (id.out != "0\n") return "not root";
  return {};
}

// A macro and not a function, because GTEST_SKIP returns from the function that it stands in. It
// must be used directly in a test's body, before anything is mounted.
#define SKIP_WITHOUT_MOUNTING()                                          \
  if (const std::string why = WhyMountingCannotBeTested(); !why.empty()) \
  GTEST_SKIP() << "mounting cannot be tested here: " << why

// `btdx mount ARCHIVE FOLDER` in the background; unmounts when it goes,
// whatever the test found, before the folder is removed.
class Mount {
 public:
  Mount(const fs::path& archive, fs::path folder, std::vector<std::string> options = {})
      : Mount(std::vector<fs::path>{archive}, std::move(folder), std::move(options)) {}
  // Several sources, in order.
  Mount(const std::vector<fs::path>& sources, fs::path folder, std::vector<std::string> options = {})
      : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    std::vector<std::string> arguments = {"mount"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    for (const fs::path& source : sources) arguments.push_back(source.string());
    arguments.push_back(folder_.string());
    result_ = RunBtdx(arguments);
  }
  ~Mount() { Unmount(); }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  const ChildResult& result() const { return result_; }
  const fs::path& folder() const { return folder_; }
  fs::path operator/(const std::string& relative) const { return folder_ / relative; }

  // True when nothing is mounted, so the destructor does nothing after a test has unmounted by
  // itself. False when the plain unmount failed, even if the lazy one after it succeeded.
  bool Unmount() {
    if (!IsMounted(folder_)) return true;
    const ChildResult done = RunChild({"/bin/fusermount3", "-u", folder_.string()});
    // The lazy unmount (-z) detaches a tree that is still in use, so that a failing test does not
    // leave it behind.
    if (done.exitCode != 0) RunChild({"/bin/fusermount3", "-uz", folder_.string()});
    return done.exitCode == 0;
  }

 private:
  fs::path folder_;
  ChildResult result_;
};

// A file's bytes read with the C library, or the errno that stopped it.
struct Bytes {
  std::string bytes;
  // 0 means that the read went through, even if it gave fewer bytes than asked for or none.
  int error = 0;
};
// Seeking past the end succeeds and the read then gives nothing, so an offset beyond the file
// yields empty bytes and error 0, not a failure.
Bytes ReadAt(const fs::path& path, long offset, size_t length) {
  Bytes got;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {{}, errno};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, &std::fclose);
  // The result, with its errno, is built before `closing` closes the file, so the close cannot
  // change the error that is returned.
  if (std::fseek(file, offset, SEEK_SET) != 0) return {{}, errno};
  got.bytes.resize(length);
  // Cleared so that an error left by an earlier call cannot be taken for this read's.
  errno = 0;
  // The buffer has the full length while fread fills it and is then cut to what arrived. A short
  // count alone may just be the end of the file; ferror below tells a failure apart.
  got.bytes.resize(std::fread(got.bytes.data(), 1, length, file));
  if (std::ferror(file)) got.error = errno;
  return got;
}

// Every file and folder below `folder`, read whole; files that cannot be
// read are listed apart.
Tree ReadableTree(const fs::path& folder, std::vector<std::string>& unreadable) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory()) {
      // The "/" keeps folders in the comparison, even empty ones, and keeps a folder from passing
      // for an empty file of the same name.
      tree[relative + "/"] = "";
      continue;
    }
    // One byte more than the stated size: a file of 4 bytes is asked for 5, so bytes beyond its
    // size would show up as a difference. It also makes an empty file a real read instead of one
    // of length 0.
    Bytes got = ReadAt(entry.path(), 0, static_cast<size_t>(entry.file_size()) + 1);
    if (got.error != 0) {
      // Bytes that arrived before the error are dropped, so the tree holds whole files and no
      // partial ones.
      unreadable.push_back(relative);
    } else {
      tree[relative] = std::move(got.bytes);
    }
  }
  return tree;
}

// Words in an order that only a long period repeats.
std::string Text(size_t size, uint64_t seed) {
  std::string text;
  // The same size and seed give the same text, so a test can build its expected bytes again
  // instead of keeping them.
  uint64_t state = seed;
  while (text.size() < size) {
    // The product wraps at 64 bits, which is well defined for unsigned numbers. The words come
    // from the high bits, since the low bits of such a sequence repeat after a short period.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 12 bits give a number from 0 to 4095; two other bits choose the separator, a line
    // break for one value in four.
    text += std::to_string(state >> 52) + ((state >> 40 & 3) ? " " : "\n");
  }
  // The loop may overshoot by part of a word; the cut makes the size exact, which tests rely on
  // when they state it in a record.
  text.resize(size);
  return text;
}

TEST(MountProgramTest, TheMountedTreeIsTheExtractedTree) {
  SKIP_WITHOUT_MOUNTING();
  std::vector<ArchiveCase> cases = ArchiveCases();
  // Two entries share one path, and "clash" is both a file and a folder. The two texts differ in
  // size and seed, so the comparison shows which entry won, and the mount must settle both
  // conflicts as extraction does.
  cases.push_back({"PackedAndClashing",
                   ArchiveWriter({{"x\\packed.txt", Text(200000, 3), true},
                                  {"clash", "file"},
                                  {"clash\\in.txt", "in", true},
                                  {"x\\packed.txt", Text(5000, 4), true}})
                       .Bytes(),
                   "", {}, ""});
  for (const ArchiveCase& c : cases) {
    TempFolder folder;
    WriteWholeFileForTest(folder / "a.arc", c.archiveBytes);
    const ChildResult extracted = RunBtdx({"extract", "-C", (folder / "out").string(), (folder / "a.arc").string()});
    Mount mount(folder / "a.arc", folder / "mnt");
    // Exit code 2 means that extraction gave up on the archive as a whole, so the mount must
    // refuse it too. Other codes go on to the comparison, since damage to single entries does not
    // stop a mount.
    if (extracted.exitCode == 2) {
      EXPECT_EQ(mount.result().exitCode, 2) << c.title;
      EXPECT_FALSE(IsMounted(mount.folder())) << c.title;
      continue;
    }
    ASSERT_EQ(mount.result().exitCode, 0) << c.title << ": " << mount.result().err;
    ASSERT_TRUE(IsMounted(mount.folder())) << c.title;
    // Damaged entries, which extraction does not write, read as errors.
    std::vector<std::string> unreadable;
    const Tree mounted = ReadableTree(mount.folder(), unreadable);
    EXPECT_EQ(mounted, TreeBelow(folder / "out", "")) << c.title;
    // An entry may fail to read only if extraction complained of it too. The last part of the path
    // is looked for, which is the same whichever separator the message uses.
    for (const std::string& path : unreadable) {
      EXPECT_NE(extracted.err.find(fs::path(path).filename().string()), std::string::npos) << c.title << ": " << path;
    }
    // Unmounting here checks that the plain unmount works once the reads have closed their files;
    // the destructor then finds nothing to do.
    EXPECT_TRUE(mount.Unmount()) << c.title;
  }
}

// Copies the folder `from` over `to` as `cp -r from/. to` does: a file
// replaces a file; where a file meets a folder, or a folder a file, the
// one that is there stays (cp refuses the other, and all below it).
void CopyOver(const fs::path& from, const fs::path& to) {
  for (const auto& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    if (entry.is_directory()) {
      if (fs::exists(target) && !fs::is_directory(target)) continue;
      fs::create_directories(target);
      CopyOver(entry.path(), target);
    } else if (!fs::is_directory(target)) {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

// The catalogue's archives that open, each written to `folder` by its place.
std::vector<fs::path> OpenableCases(const fs::path& folder) {
  std::vector<fs::path> archives;
  int at = 0;
  for (const ArchiveCase& c : ArchiveCases()) {
    const fs::path path = folder / (std::to_string(at++) + ".arc");
    WriteWholeFileForTest(path, c.archiveBytes);
    if (RunBtdx({"verify", path.string()}).exitCode != 2) archives.push_back(path);
  }
  return archives;
}

// A loose folder whose names meet the catalogue's: files where archives
// have files, files where they have folders, folders where they have files.
void WriteLooseFolder(const fs::path& folder) {
  for (const char* name : {"k.txt", "v", "same.txt", "dir/inner.txt", "docs/guide", "a", "a.txt/in.txt",
                           "kept.txt/deep/x.txt", "dir/file/below.txt"}) {
    fs::create_directories((folder / name).parent_path());
    WriteWholeFileForTest(folder / name, std::string("loose ") + name);
  }
}

// A file's origin as the mount tells it, or the errno that stopped it.
std::string OriginOf(const fs::path& path) {
  char value[4096];
  const ssize_t size = getxattr(path.c_str(), "user.btdx.source", value, sizeof value);
  if (size < 0) return "errno " + std::to_string(errno);
  return std::string(value, static_cast<size_t>(size));
}

// What `btdx overrides` prints, by path: each provider line as printed.
std::map<std::string, std::vector<std::string>> Overrides(const std::string& out) {
  std::map<std::string, std::vector<std::string>> found;
  std::istringstream in(out);
  std::string path;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("  ")) {
      found[path].push_back(line.substr(2));
    } else {
      path = line;
    }
  }
  return found;
}

// The provider marked shown.
std::string ShownOf(const std::vector<std::string>& providers) {
  for (const std::string& provider : providers) {
    if (provider.ends_with(" (shown)")) return provider.substr(0, provider.size() - std::string_view(" (shown)").size());
  }
  return "(none)";
}

// Mounts of two and three layers, each catalogue archive under the next,
// with a loose folder between: the tree and the bytes are those of
// extracting them in order over one another, and each file tells its
// origin as the overrides command names the one shown.
TEST(MountProgramTest, LayersAreTheSourcesExtractedInOrder) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  const std::vector<fs::path> archives = OpenableCases(folder.Path());
  ASSERT_GT(archives.size(), 10u);
  WriteLooseFolder(folder / "loose");
  for (size_t at = 0; at < archives.size(); ++at) {
    const fs::path& first = archives[at];
    const fs::path& second = archives[(at + 1) % archives.size()];
    for (const bool withFolder : {false, true}) {
      const std::string title = first.filename().string() + (withFolder ? " loose " : " ") + second.filename().string();
      std::vector<fs::path> sources = {first};
      if (withFolder) sources.push_back(folder / "loose");
      sources.push_back(second);
      const fs::path out = folder / "out";
      fs::remove_all(out);
      RunBtdx({"extract", "-C", out.string(), first.string()});
      if (withFolder) CopyOver(folder / "loose", out);
      RunBtdx({"extract", "-C", out.string(), second.string()});
      Mount mount(sources, folder / "mnt");
      ASSERT_EQ(mount.result().exitCode, 0) << title << ": " << mount.result().err;
      std::vector<std::string> unreadable;
      Tree mounted = ReadableTree(mount.folder(), unreadable);
      Tree extracted = TreeBelow(out, "");
      // A damaged entry stands at its path as an unreadable file, where
      // extraction, which finds the damage only as it writes, leaves
      // what an earlier source had there, or lets a later one's folder in.
      for (const std::string& path : unreadable) {
        std::erase_if(extracted, [&](const auto& item) {
          return item.first == path || item.first.starts_with(path + "/");
        });
      }
      EXPECT_EQ(mounted, extracted) << title;

      std::vector<std::string> arguments = {"overrides"};
      for (const fs::path& source : sources) arguments.push_back(source.string());
      const ChildResult overrides = RunBtdx(arguments);
      EXPECT_EQ(overrides.exitCode, 0) << title << ": " << overrides.err;
      const auto listed = Overrides(overrides.out);
      for (const auto& [path, providers] : listed) {
        const bool folderShown = ShownOf(providers).ends_with(" (folder)");
        const std::string shownPath = folderShown ? path + "/" : path;
        const bool damaged = std::find(unreadable.begin(), unreadable.end(), path) != unreadable.end();
        EXPECT_TRUE(mounted.contains(shownPath) || damaged) << title << ": " << shownPath << " is not in the mount";
      }
      for (const auto& [path, content] : mounted) {
        if (path.ends_with('/')) continue;
        const std::string origin = OriginOf(mount / path);
        const auto found = listed.find(path);
        if (found != listed.end()) {
          EXPECT_EQ(origin, ShownOf(found->second)) << title << ": " << path;
        } else {
          const bool fromASource = std::any_of(sources.begin(), sources.end(), [&](const fs::path& source) {
            return origin.starts_with(source.string());
          });
          EXPECT_TRUE(fromASource) << title << ": " << path << " from " << origin;
        }
      }
      EXPECT_TRUE(mount.Unmount()) << title;
    }
  }
}

// One archive alone: each file's origin is its entry, by the archive's
// absolute path; a folder has none; the attribute cannot be changed.
TEST(MountProgramTest, EachFileTellsItsOrigin) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter({{"d\\first.txt", "1"}, {"d\\second.txt", "2", true}, {"d\\first.txt", "3"}})
      .WriteTo(folder / "a.arc");
  Mount mount(folder / "a.arc", folder / "mnt");
  ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
  const std::string archive = fs::absolute(folder / "a.arc").string();
  EXPECT_EQ(OriginOf(mount / "d/first.txt"), archive + "#3");
  EXPECT_EQ(OriginOf(mount / "d/second.txt"), archive + "#2");
  EXPECT_EQ(OriginOf(mount / "d"), "errno " + std::to_string(ENODATA));
  char names[256];
  const ssize_t listed = listxattr((mount / "d/first.txt").c_str(), names, sizeof names);
  EXPECT_EQ(std::string(names, static_cast<size_t>(std::max<ssize_t>(listed, 0))),
            std::string("user.btdx.source") + '\0');
  // Too small a buffer is told, not filled in part.
  char small[4];
  EXPECT_EQ(getxattr((mount / "d/first.txt").c_str(), "user.btdx.source", small, sizeof small), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(setxattr((mount / "d/first.txt").c_str(), "user.btdx.source", "x", 1, 0), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(removexattr((mount / "d/first.txt").c_str(), "user.btdx.source"), -1);
  EXPECT_EQ(errno, EROFS);
}

// The paths that extracting `archive` alone writes, as files or folders,
// with those of its damaged entries, which the archive provides too.
std::map<std::string, bool> Provided(const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  const ChildResult extracted = RunBtdx({"extract", "-C", out.string(), archive.string()});
  std::map<std::string, bool> provided;  // path -> folder
  for (const auto& [path, content] : TreeBelow(out, "")) {
    const bool folder = path.ends_with('/');
    provided[folder ? path.substr(0, path.size() - 1) : path] = folder;
  }
  std::istringstream err(extracted.err);
  for (std::string line; std::getline(err, line);) {
    // "btdx: ARCHIVE: entry N NAME: REASON", where the reason is the damage.
    const size_t entry = line.find(": entry ");
    if (entry == std::string::npos) continue;
    const size_t name = line.find(' ', entry + 8);
    const size_t reason = line.find(": ", name);
    if (name == std::string::npos || reason == std::string::npos) continue;
    if (line.compare(reason + 2, 7, "unsafe ") == 0 || line.find("need a folder", reason) != std::string::npos) continue;
    const std::string path = line.substr(name + 1, reason - name - 1);
    provided[path] = false;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      provided[path.substr(0, slash)] = true;
    }
  }
  return provided;
}

// Every ordered pair of catalogue archives: the overrides command lists
// exactly the paths that both provide, one of them as a file, the second
// only where no file of the first stands above it; the one it shows is
// the one that extracting both in order leaves.
TEST(MountProgramTest, OverridesAgreeWithExtractionOnEveryPair) {
  TempFolder folder;
  const std::vector<fs::path> archives = OpenableCases(folder.Path());
  ASSERT_GT(archives.size(), 10u);
  std::vector<std::map<std::string, bool>> provided;
  for (const fs::path& archive : archives) provided.push_back(Provided(archive, folder / "alone"));
  for (size_t a = 0; a < archives.size(); ++a) {
    for (size_t b = 0; b < archives.size(); ++b) {
      const std::string title = archives[a].filename().string() + " " + archives[b].filename().string();
      std::map<std::string, std::vector<std::string>> expected;
      for (const auto& [path, folderInB] : provided[b]) {
        const auto inA = provided[a].find(path);
        if (inA == provided[a].end() || (inA->second && folderInB)) continue;
        bool reached = true;
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
          const auto above = provided[a].find(path.substr(0, slash));
          if (above != provided[a].end() && !above->second) reached = false;
        }
        if (!reached) continue;
        // The first's kind stands; where it is a file, the second's file shows.
        const bool secondShown = !inA->second && !folderInB;
        expected[path] = {inA->second ? "folder" : "file", folderInB ? "folder" : "file", secondShown ? "1" : "0"};
      }
      const ChildResult overrides = RunBtdx({"overrides", archives[a].string(), archives[b].string()});
      ASSERT_EQ(overrides.exitCode, 0) << title << ": " << overrides.err;
      std::map<std::string, std::vector<std::string>> found;
      for (const auto& [path, providers] : Overrides(overrides.out)) {
        std::vector<std::string> seen;
        std::string shown = "?";
        for (size_t p = 0; p < providers.size(); ++p) {
          seen.push_back(providers[p].find(" (folder)") != std::string::npos ? "folder" : "file");
          if (providers[p].ends_with(" (shown)")) shown = std::to_string(p);
        }
        seen.push_back(shown);
        found[path] = seen;
      }
      EXPECT_EQ(found, expected) << title << "\n" << overrides.out;
    }
  }
}

// Reads at chosen offsets of a stored and a packed entry, as `btdx cat` gives them.
TEST(MountProgramTest, ReadsAtAnyOffsetMatchCat) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  const std::string text = Text(3 << 20, 11);
  ArchiveWriter({{"packed.txt", text, true}, {"stored.txt", text}}).WriteTo(folder / "a.arc");
  Mount mount(folder / "a.arc", folder / "mnt");
  ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
  // Signed like the offsets, which fseek takes as long, so the comparison with c.offset below does
  // not mix signs.
  const long size = static_cast<long>(text.size());
  // The restart point case starts at 1048576 - 70000 = 978576 and ends at 1178576, so it crosses
  // the 1 MiB mark. The last byte case asks for 4096 bytes at 3145727 and must get one.
  const struct {
    const char* title;
    long offset;
    size_t length;
  } cases[] = {
      {"start", 0, 4096},
      {"middle", size / 2, 4096},
      {"across a restart point", (1 << 20) - 70000, 200000},
      {"the last byte", size - 1, 4096},
      {"past the end", size + 10, 4096},
  };
  for (const char* name : {"packed.txt", "stored.txt"}) {
    const std::string whole = RunBtdx({"cat", (folder / "a.arc").string(), name}).out;
    // Stops here if cat fell short: the offsets below are taken from the text's size, and substr
    // throws when it starts beyond the string.
    ASSERT_EQ(whole.size(), text.size());
    for (const auto& c : cases) {
      const Bytes got = ReadAt(mount / name, c.offset, c.length);
      EXPECT_EQ(got.error, 0) << name << ", " << c.title;
      // Past the end the expected bytes are spelled out as none, since substr would throw for size
      // + 10.
      const std::string expected = c.offset < size ? whole.substr(static_cast<size_t>(c.offset), c.length) : "";
      // Compared inside EXPECT_TRUE so that a failure prints the size and not up to 200000 bytes
      // of text.
      EXPECT_TRUE(got.bytes == expected) << name << ", " << c.title << ": " << got.bytes.size() << " bytes";
    }
  }
}

TEST(MountProgramTest, ADamagedEntryReadsAsAnInputOutputError) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  std::string stream = ArchiveWriter::Deflate(Text(100000, 5));
  // XOR with a value other than 0 is sure to change the byte, and the middle of the stream puts
  // the damage among the packed data.
  stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x5A);
  // The writer is told not to pack these bytes, as they are a deflate stream already; the claims
  // give the record the packed size and the full size that a packed entry would have.
  ArchiveWriter({{"bad.txt", stream, false, RecordClaims{{}, static_cast<uint32_t>(stream.size()), 100000}},
                 {"good.txt", "still here", true}})
      .WriteTo(folder / "a.arc");
  Mount mount(folder / "a.arc", folder / "mnt");
  ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
  // Asks for more than the entry's 100000 bytes, so the read has to run into the damage wherever
  // it shows.
  EXPECT_EQ(ReadAt(mount / "bad.txt", 0, 200000).error, EIO);
  EXPECT_EQ(ReadAt(mount / "good.txt", 0, 100).bytes, "still here");
}

TEST(MountProgramTest, EveryChangeIsRefused) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter({{"d\\f.txt", "file"}}).WriteTo(folder / "a.arc");
  Mount mount(folder / "a.arc", folder / "mnt");
  ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
  const fs::path file = mount / "d/f.txt";
  // A refusal is expected as a filesystem_error. An ofstream does not throw by itself, so the
  // "create" case looks for the new file and throws that error when it is not there.
  const struct {
    const char* title;
    std::function<void()> change;
  } cases[] = {
      {"create", [&] { std::ofstream(mount / "new.txt") << "x"; if (!fs::exists(mount / "new.txt")) throw fs::filesystem_error("create", std::make_error_code(std::errc::read_only_file_system)); }},
      {"make a folder", [&] { fs::create_directory(mount / "new"); }},
      {"rename", [&] { fs::rename(file, mount / "d/g.txt"); }},
      {"remove a file", [&] { fs::remove(file); }},
      {"remove a folder", [&] { fs::remove(mount / "d"); }},
      {"truncate", [&] { fs::resize_file(file, 0); }},
      {"change permissions", [&] { fs::permissions(file, fs::perms::owner_write, fs::perm_options::add); }},
      {"change the time", [&] { fs::last_write_time(file, fs::file_time_type::clock::now()); }},
  };
  for (const auto& c : cases) {
    try {
      c.change();
      // Reached only when the change returned without throwing.
      ADD_FAILURE() << c.title << " was not refused";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::errc::read_only_file_system) << c.title << ": " << error.what();
    }
  }
  // "r+b" asks for writing without emptying the file, so this tests the open itself, apart from
  // the truncation tried above.
  std::FILE* writing = std::fopen(file.c_str(), "r+b");
  EXPECT_EQ(writing, nullptr);
  EXPECT_EQ(errno, EROFS);
  if (writing != nullptr) std::fclose(writing);
  EXPECT_EQ(ReadAt(file, 0, 100).bytes, "file");
}

// Two readers, each on its own packed file, take turns in small reads.
TEST(MountProgramTest, TwoReadersAreServedSideBySide) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  const std::string one = Text(2 << 20, 21);
  const std::string two = Text(2 << 20, 22);
  ArchiveWriter({{"one.txt", one, true}, {"two.txt", two, true}}).WriteTo(folder / "a.arc");
  // The cache is half the size of either file, so it cannot hold even one of them whole while both
  // are read.
  Mount mount(folder / "a.arc", folder / "mnt", {"--cache", "1M"});
  ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
  std::string gotOne;
  std::string gotTwo;
  const auto reader = [](const fs::path& path, std::string& got) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(100000);
    // The last piece is short, which makes read() report failure although bytes arrived; gcount
    // keeps them. Here 2097152 bytes are 20 full pieces and one of 97152, and the next round gets
    // 0 and ends the loop.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
      got.append(piece.data(), static_cast<size_t>(in.gcount()));
    }
  };
  // std::thread copies its arguments, so std::ref is needed for the bytes to land in the test's
  // own string. The threads write to separate strings, which are read only after both joins, so no
  // lock is needed.
  std::thread first(reader, mount / "one.txt", std::ref(gotOne));
  std::thread second(reader, mount / "two.txt", std::ref(gotTwo));
  first.join();
  second.join();
  EXPECT_TRUE(gotOne == one);
  EXPECT_TRUE(gotTwo == two);
}

TEST(MountProgramTest, NothingIsMountedWhereItCannotBe) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter({{"a.txt", "a"}}).WriteTo(folder / "a.arc");
  fs::create_directories(folder / "full");
  WriteWholeFileForTest(folder / "full/x", "x");
  fs::create_directories(folder / "empty");
  // One thing is wrong in each case: the first three pair a good archive with a bad mount point,
  // the last two a bad archive with a good, empty folder. The program is run directly because
  // Mount would create the missing folder.
  const struct {
    const char* title;
    fs::path archive;
    fs::path mountPoint;
  } cases[] = {
      {"a folder with a file", folder / "a.arc", folder / "full"},
      {"no folder", folder / "a.arc", folder / "missing"},
      {"a file", folder / "a.arc", folder / "a.arc"},
      {"no archive", folder / "none.arc", folder / "empty"},
      {"not an archive", folder / "full/x", folder / "empty"},
  };
  for (const auto& c : cases) {
    const ChildResult result = RunBtdx({"mount", c.archive.string(), c.mountPoint.string()});
    EXPECT_EQ(result.exitCode, 2) << c.title;
    EXPECT_TRUE(result.err.starts_with("btdx: ")) << c.title << ": " << result.err;
    EXPECT_FALSE(IsMounted(c.mountPoint)) << c.title;
    // A mount that should have been refused is taken down again, so that the temporary folder can
    // be removed.
    if (IsMounted(c.mountPoint)) RunChild({"/bin/fusermount3", "-u", c.mountPoint.string()});
  }
}

TEST(MountProgramTest, UnmountingLeavesNothingMounted) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter({{"a.txt", "a"}}).WriteTo(folder / "a.arc");
  Mount mount(folder / "a.arc", folder / "mnt");
  ASSERT_EQ(mount.result().exitCode, 0) << mount.result().err;
  EXPECT_TRUE(IsMounted(mount.folder()));
  EXPECT_TRUE(mount.Unmount());
  EXPECT_FALSE(IsMounted(mount.folder()));
  // The archive's a.txt belonged to the mounted tree, so the folder beneath must be as empty as it
  // was made.
  EXPECT_TRUE(fs::is_empty(mount.folder()));
}

// In the foreground the program serves until Ctrl-C, which unmounts.
TEST(MountProgramTest, CtrlCInTheForegroundUnmounts) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter({{"a.txt", "a"}}).WriteTo(folder / "a.arc");
  fs::create_directories(folder / "mnt");
  bool wasMounted = false;
  ChildOptions options;
  // Holds the signal back until the program has said that it is mounted. The look at the mount
  // table belongs here, because RunBtdx returns only after the program has ended, when the tree
  // should be gone.
  options.interruptWhen = [&](const std::string& err) {
    if (err.find("mounted at") == std::string::npos) return false;
    wasMounted = IsMounted(folder / "mnt");
    return true;
  };
  const ChildResult result = RunBtdx({"mount", "-f", (folder / "a.arc").string(), (folder / "mnt").string()}, options);
  // Noted before the clean-up, which would otherwise hide a tree left behind; the expectations
  // follow once nothing is mounted any more.
  const bool leftMounted = IsMounted(folder / "mnt");
  if (leftMounted) RunChild({"/bin/fusermount3", "-u", (folder / "mnt").string()});
  EXPECT_TRUE(result.interrupted);
  EXPECT_TRUE(wasMounted);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(leftMounted);
}

// The process that serves a mount in the background: the one whose
// arguments are `arguments` (the built program first), which name a file
// of the test's own folder.
std::optional<int> ServerOf(const std::vector<std::string>& arguments) {
  // Built in the form of /proc/PID/cmdline, where a zero byte ends every argument: program, 0,
  // "mount", 0 and so on. The zero is added as a char, since the literal "\0" would append
  // nothing.
  std::string wanted = BTDX_PROGRAM_PATH;
  wanted += '\0';
  for (const std::string& argument : arguments) wanted += argument + '\0';
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Entries of /proc that are not process numbers are passed over, which also keeps stoi below
    // to digits.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The whole line must match, so the caller passes the arguments exactly as the program was
    // started, in the same order and with a relative folder left relative. A process that ended
    // meanwhile reads as empty and does not match.
    if (cmdline == wanted) return std::stoi(name);
  }
  return std::nullopt;
}

// Whether process `pid` has ended (a zombie that nobody reaped yet has).
bool Ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The line reads like "412 (btdx) S 1 ...". The name in parentheses may itself hold a ")", so
  // the last one marks its end, and the state letter follows after a space.
  const size_t name = line.rfind(')');
  return name == std::string::npos || line.compare(name, 3, ") Z") == 0;
}

// Waits for it: a guard against a hang, not a measure.
bool AwaitEnd(int pid) {
  // At most 6000 waits of 10 ms, about a minute; it returns as soon as the process has ended.
  for (int i = 0; i < 6000 && !Ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Ended(pid);
}

// Ctrl-C or a polite kill ends a mount by unmounting, whichever way the
// folder was named: the program works from "/" once it serves.
TEST(MountProgramTest, SignalsUnmountTheFolderHoweverItWasNamed) {
  SKIP_WITHOUT_MOUNTING();
  const struct {
    const char* title;
    bool foreground;
    int signal;
    bool relative;
  } cases[] = {
      {"Ctrl-C in the foreground, a relative folder", true, SIGINT, true},
      {"SIGTERM in the foreground, a relative folder", true, SIGTERM, true},
      {"SIGTERM in the background, a relative folder", false, SIGTERM, true},
      {"SIGINT in the background, a relative folder", false, SIGINT, true},
      {"SIGTERM in the background, a full path", false, SIGTERM, false},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    ArchiveWriter({{"a.txt", "a"}}).WriteTo(folder / "a.arc");
    fs::create_directories(folder / "mnt");
    std::vector<std::string> arguments = {"mount"};
    if (c.foreground) arguments.push_back("-f");
    arguments.push_back((folder / "a.arc").string());
    // A relative "mnt" is found from the working folder set below, while the checks use the full
    // path, as the table of mounts does.
    arguments.push_back(c.relative ? "mnt" : (folder / "mnt").string());
    ChildOptions options;
    options.workingFolder = folder.Path();
    bool wasMounted = false;
    ChildResult result;
    if (c.foreground) {
      options.interruptSignal = c.signal;
      options.interruptWhen = [&](const std::string& err) {
        if (err.find("mounted at") == std::string::npos) return false;
        wasMounted = IsMounted(folder / "mnt");
        return true;
      };
      result = RunBtdx(arguments, options);
      EXPECT_TRUE(result.interrupted) << c.title;
    } else {
      // In the background RunBtdx returns while another process goes on serving, so the mount is
      // checked here and the server then looked up by its arguments.
      result = RunBtdx(arguments, options);
      wasMounted = IsMounted(folder / "mnt");
      const std::optional<int> server = ServerOf(arguments);
      EXPECT_TRUE(server.has_value()) << c.title;
      if (server) {
        ::kill(*server, c.signal);
        // The signal returns before the program has acted on it; without this wait the checks
        // below could still find the folder mounted.
        EXPECT_TRUE(AwaitEnd(*server)) << c.title;
      }
    }
    const bool leftMounted = IsMounted(folder / "mnt");
    // With an error code the check does not throw, so a folder that cannot be listed still reaches
    // the unmount below. An empty folder that lists without error shows that no dead tree is left
    // on it.
    std::error_code listing;
    const bool readable = fs::is_empty(folder / "mnt", listing) && !listing;
    if (leftMounted) RunChild({"/bin/fusermount3", "-u", (folder / "mnt").string()});
    EXPECT_TRUE(wasMounted) << c.title;
    EXPECT_EQ(result.exitCode, 0) << c.title << ": " << result.err;
    EXPECT_FALSE(leftMounted) << c.title << ": " << result.err;
    EXPECT_TRUE(readable) << c.title << ": " << listing.message();
  }
}

// Another file system mounted over the tree while it is served takes the
// unmount meant for the tree, which is left without anyone to serve it:
// the program says so, and how to recover, instead of ending as usual.
TEST(MountProgramTest, AFolderLeftMountedEndsWithHowToUnmountIt) {
  SKIP_WITHOUT_MOUNTING();
  TempFolder folder;
  ArchiveWriter({{"a.txt", "a"}}).WriteTo(folder / "a.arc");
  fs::create_directories(folder / "mnt");
  const std::string mountPoint = (folder / "mnt").string();
  ChildOptions options;
  options.interruptWhen = [&](const std::string& err) {
    if (err.find("mounted at") == std::string::npos) return false;
    // The callback mounts the second file system after the tree is up and before the signal is
    // sent, so it lies on top when the program unmounts. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    const ChildResult over = RunChild({"/bin/mount", "-t", "tmpfs", "btdx-test", mountPoint});
    EXPECT_EQ(over.exitCode, 0) << over.err;
    return true;
  };
  const ChildResult result = RunBtdx({"mount", "-f", (folder / "a.arc").string(), mountPoint}, options);
  // Whatever is left goes, the file system on top first.
  for (int i = 0; i < 4 && IsMounted(folder / "mnt"); ++i) RunChild({"/bin/umount", "-l", mountPoint});
  EXPECT_TRUE(result.interrupted);
  // Not 0 as after a normal Ctrl-C, because the tree is still there.
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("btdx: " + mountPoint + ": still mounted"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("'fusermount3 -u " + mountPoint + "' unmounts it"), std::string::npos) << result.err;
}

// A folder with a tree on it is refused as mounted already, whether its
// program still serves it or was killed.
TEST(MountProgramTest, ASecondMountOnAMountedFolderIsRefused) {
  SKIP_WITHOUT_MOUNTING();
  const struct {
    const char* title;
    bool killFirst;
    const char* reason;
  } cases[] = {
      {"served", false, "already mounted ('fusermount3 -u "},
      {"served by nobody", true, "already mounted, and nothing serves it any more ('fusermount3 -u "},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    ArchiveWriter({{"a.txt", "a"}}).WriteTo(folder / "a.arc");
    Mount first(folder / "a.arc", folder / "mnt");
    ASSERT_EQ(first.result().exitCode, 0) << c.title << ": " << first.result().err;
    if (c.killFirst) {
      // The same arguments as Mount builds without options; they must match for the server to be
      // found.
      const std::optional<int> server = ServerOf({"mount", (folder / "a.arc").string(), (folder / "mnt").string()});
      ASSERT_TRUE(server.has_value()) << c.title;
      ::kill(*server, SIGKILL);
      // The second mount must meet a folder that nobody serves, so the test waits until the killed
      // process is really gone.
      EXPECT_TRUE(AwaitEnd(*server)) << c.title;
    }
    const ChildResult second = RunBtdx({"mount", (folder / "a.arc").string(), (folder / "mnt").string()});
    EXPECT_EQ(second.exitCode, 2) << c.title;
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // message begins with the text.
    EXPECT_EQ(second.err.rfind("btdx: " + (folder / "mnt").string() + ": " + c.reason, 0), 0u)
        << c.title << ": " << second.err;
  }
}

// What mount says of a damaged entry, once a read meets the damage, is
// the line that verify prints for it.
TEST(MountProgramTest, ADamagedEntryIsReportedAsVerifyReportsIt) {
  SKIP_WITHOUT_MOUNTING();
  const std::string text = Text(300000, 7);
  const std::string stream = ArchiveWriter::Deflate(text);
  const auto size = static_cast<uint32_t>(text.size());
  const auto packedSize = static_cast<uint32_t>(stream.size());
  std::string broken = stream;
  broken[broken.size() / 2] = static_cast<char>(broken[broken.size() / 2] ^ 0x5A);
  // An offset of 1 TiB, far beyond the end of these small archives; the shift needs a 64-bit 1, as
  // an int would overflow.
  const uint64_t far = uint64_t{1} << 40;
  // The claims replace the record's offset, packed size and full size, in that order, and an empty
  // one leaves the writer's own value. The last case claims 100 packed bytes too few, so the
  // stream stops before its end.
  const struct {
    const char* title;
    StoredFile file;
  } cases[] = {
      {"stored, out of bounds", {"stored-far.txt", "some bytes", false, RecordClaims{far, {}, {}}}},
      {"packed, out of bounds", {"packed-far.txt", text, true, RecordClaims{far, {}, {}}}},
      {"a broken stream", {"broken.txt", broken, false, RecordClaims{{}, packedSize, size}}},
      {"fewer bytes than its size", {"short.txt", stream, false, RecordClaims{{}, packedSize, size + 1000}}},
      {"more bytes than its size", {"long.txt", stream, false, RecordClaims{{}, packedSize, size - 1000}}},
      {"bytes after the stream", {"over.txt", stream + "left over", false, RecordClaims{{}, packedSize + 9, size}}},
      {"a packed size that cuts the stream", {"cut.txt", stream, false, RecordClaims{{}, packedSize - 100, size}}},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    ArchiveWriter({c.file, {"good.txt", "still here", true}}).WriteTo(folder / "a.arc");
    const std::string archive = (folder / "a.arc").string();
    const ChildResult verified = RunBtdx({"verify", archive});
    // Makes sure that verify did find the damage; otherwise two empty reports could agree below.
    ASSERT_EQ(verified.exitCode, 1) << c.title << ": " << verified.err;
    fs::create_directories(folder / "mnt");
    ChildOptions options;
    Bytes damaged;
    Bytes good;
    // The files are read inside the callback, while the program serves in the foreground. The
    // request for 1 MiB exceeds the claimed sizes of about 300000 bytes, so it reaches damage at
    // the end of an entry too.
    options.interruptWhen = [&](const std::string& err) {
      if (err.find("mounted at") == std::string::npos) return false;
      damaged = ReadAt(folder / "mnt" / c.file.name, 0, 1 << 20);
      good = ReadAt(folder / "mnt/good.txt", 0, 100);
      return true;
    };
    const ChildResult mounted = RunBtdx({"mount", "-f", archive, (folder / "mnt").string()}, options);
    if (IsMounted(folder / "mnt")) RunChild({"/bin/fusermount3", "-u", (folder / "mnt").string()});
    EXPECT_EQ(damaged.error, EIO) << c.title;
    EXPECT_EQ(good.bytes, "still here") << c.title;
    std::istringstream lines(mounted.err);
    std::string told;
    for (std::string line; std::getline(lines, line);) {
      // Drops the program's other messages, such as the one that it is mounted. What remains must
      // equal verify's whole output, so a second report of the same damage would fail the test.
      if (line.find(": entry ") != std::string::npos) told += line + "\n";
    }
    EXPECT_EQ(told, verified.err) << c.title;
  }
}

}  // namespace
}  // namespace btdx
