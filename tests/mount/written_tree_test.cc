// A mount that takes edits, through the engine's own interface: random
// edits of an archive's tree compared with a model of the tree after each
// few, and again after the write folder is opened afresh, as a later mount
// of it finds it; and the refusals and the write folder's plain layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "format/archive.h"
#include "format/archive_names.h"
#include "mount/archive_layer.h"
#include "mount/archive_tree.h"
#include "mount/written_tree.h"
#include "platform/trees/write_folder.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;
using platform::Refusal;

constexpr mount::Stamp kStamp{1700000000, 5, 1234, 5678};

// A path's file bytes, or nothing for a folder.
using Model = std::map<std::string, std::optional<std::string>>;

// An archive of `files`, opened as mount opens it, with a write folder
// over it that can be closed and opened again.
class Edited {
 public:
  Edited(const std::vector<StoredFile>& files) {
    ArchiveWriter(files).WriteTo(folder_ / "a.arc");
    Result<format::Archive> opened = format::Archive::Open(folder_ / "a.arc");
    if (!opened) throw std::runtime_error(opened.error().message);
    archive_.emplace(std::move(opened).value());
    names_.emplace(*archive_);
    tree_.emplace(*archive_, *names_, kStamp, mount::Options{1 << 20});
    layer_ = std::make_unique<mount::ArchiveLayer>(*tree_, (folder_ / "a.arc").string());
    Reopen();
  }

  // Drops the tree and the folder, as an unmount does, and opens them again.
  void Reopen() {
    written_.reset();
    writeFolder_.reset();
    Result<std::unique_ptr<platform::WriteFolder>> opened = platform::WriteFolder::Open(dir());
    if (!opened) throw std::runtime_error(opened.error().message);
    writeFolder_ = std::move(opened).value();
    Result<std::unique_ptr<mount::WrittenTree>> made =
        mount::WrittenTree::Make(*layer_, *writeFolder_, dir().string(), kStamp);
    if (!made) throw std::runtime_error(made.error().message);
    written_ = std::move(made).value();
  }

  mount::WrittenTree& tree() { return *written_; }
  fs::path dir() const { return folder_ / "w"; }

  // The node at `path`, walked from the top.
  std::optional<uint64_t> NodeAt(const std::string& path) {
    uint64_t node = platform::MountedTree::kTop;
    if (path.empty()) return node;
    size_t at = 0;
    while (at <= path.size()) {
      const size_t end = std::min(path.find('/', at), path.size());
      const auto child = written_->Child(node, path.substr(at, end - at));
      if (!child) return std::nullopt;
      node = child->node;
      at = end + 1;
    }
    return node;
  }

  std::string ReadAll(uint64_t node, uint64_t size) {
    std::string bytes;
    // Reads in pieces that do not fall on any boundary of the copy.
    for (uint64_t at = 0; at < size + 1;) {
      size_t got = 0;
      const bool read = written_->Read(node, at, 777, [&](auto parts) {
        for (const auto part : parts) {
          bytes.append(part.data(), part.size());
          got += part.size();
        }
      });
      if (!read) return "<unreadable>";
      if (got == 0) break;
      at += got;
    }
    return bytes;
  }

  // The whole tree as the mount shows it, files read whole.
  Model Shown() {
    Model shown;
    Walk(platform::MountedTree::kTop, "", shown);
    return shown;
  }

 private:
  void Walk(uint64_t folder, const std::string& path, Model& shown) {
    std::vector<std::pair<std::string, platform::MountedTree::Listed>> children;
    written_->List(folder, 0, [&](std::string_view name, const platform::MountedTree::Listed& child) {
      children.emplace_back(std::string(name), child);
      return true;
    });
    for (const auto& [name, child] : children) {
      const std::string at = path.empty() ? name : path + "/" + name;
      const auto attributes = written_->Attributes(child.node);
      ASSERT_TRUE(attributes) << at;
      EXPECT_EQ(attributes->folder, child.folder) << at;
      if (child.folder) {
        shown[at] = std::nullopt;
        Walk(child.node, at, shown);
      } else {
        shown[at] = ReadAll(child.node, attributes->size);
        EXPECT_EQ(attributes->size, shown[at]->size()) << at;
      }
    }
  }

  TempFolder folder_;
  std::optional<format::Archive> archive_;
  std::optional<format::ArchiveNames> names_;
  std::optional<mount::ArchiveTree> tree_;
  std::unique_ptr<mount::ArchiveLayer> layer_;
  std::unique_ptr<platform::WriteFolder> writeFolder_;
  std::unique_ptr<mount::WrittenTree> written_;
};

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}
std::string Name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HoldsAnything(const Model& model, const std::string& folder) {
  const auto after = model.upper_bound(folder + "/");
  const auto at = model.lower_bound(folder + "/");
  return (at != model.end() && at->first.starts_with(folder + "/")) ||
         (after != model.end() && after->first.starts_with(folder + "/"));
}

Model ModelOf(const std::vector<StoredFile>& files) {
  Model model;
  for (const StoredFile& file : files) {
    std::string path = file.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    model[path] = file.data;
    for (std::string up = Parent(path); !up.empty(); up = Parent(up)) model[up] = std::nullopt;
  }
  return model;
}

std::string Bytes(std::mt19937_64& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
  return bytes;
}

TEST(WrittenTreeTest, RandomEditsShowAsTheModelAndOutliveTheMount) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    std::mt19937_64 random(seed);
    std::vector<StoredFile> files = {{"top.txt", Bytes(random, 3000), true},
                                     {"d\\one.bin", Bytes(random, 100)},
                                     {"d\\e\\two.txt", Bytes(random, 70000), true},
                                     {"f\\three", ""}};
    Edited edited(files);
    Model model = ModelOf(files);
    int made = 0;
    for (int step = 0; step < 60; ++step) {
      std::vector<std::string> fileList, folderList = {""};
      for (const auto& [path, bytes] : model) (bytes ? fileList : folderList).push_back(path);
      const std::string folder = folderList[random() % folderList.size()];
      const std::string fresh = (folder.empty() ? "" : folder + "/") + "n" + std::to_string(made++);
      const std::string file = fileList.empty() ? "" : fileList[random() % fileList.size()];
      const std::string title = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const auto node = [&](const std::string& path) {
        const std::optional<uint64_t> found = edited.NodeAt(path);
        EXPECT_TRUE(found) << title << ": " << path;
        return found.value_or(0);
      };
      switch (random() % 8) {
        case 0:  // overwrite within, or past the end
          if (!file.empty()) {
            const uint64_t at = random() % (model[file]->size() + 10);
            const std::string bytes = Bytes(random, 1 + random() % 5000);
            ASSERT_EQ(edited.tree().OpenForWriting(node(file), false), Refusal::kNone) << title;
            ASSERT_EQ(edited.tree().Write(node(file), at, bytes), Refusal::kNone) << title;
            std::string& now = *model[file];
            if (now.size() < at + bytes.size()) now.resize(at + bytes.size(), '\0');
            now.replace(at, bytes.size(), bytes);
          }
          break;
        case 1:  // emptied and written again
          if (!file.empty()) {
            const std::string bytes = Bytes(random, random() % 300);
            ASSERT_EQ(edited.tree().OpenForWriting(node(file), true), Refusal::kNone) << title;
            ASSERT_EQ(edited.tree().Write(node(file), 0, bytes), Refusal::kNone) << title;
            model[file] = bytes;
          }
          break;
        case 2:  // cut short
          if (!file.empty()) {
            const uint64_t size = random() % (model[file]->size() + 1);
            ASSERT_EQ(edited.tree().Resize(node(file), size), Refusal::kNone) << title;
            model[file]->resize(size);
          }
          break;
        case 3: {  // a new file
          platform::NodeAttributes attributes;
          ASSERT_EQ(edited.tree().MakeFile(node(folder), Name(fresh), attributes), Refusal::kNone) << title;
          const std::string bytes = Bytes(random, random() % 2000);
          ASSERT_EQ(edited.tree().Write(attributes.node, 0, bytes), Refusal::kNone) << title;
          model[fresh] = bytes;
          break;
        }
        case 4: {  // a new folder
          platform::NodeAttributes attributes;
          ASSERT_EQ(edited.tree().MakeFolder(node(folder), Name(fresh), attributes), Refusal::kNone) << title;
          EXPECT_TRUE(attributes.folder) << title;
          model[fresh] = std::nullopt;
          break;
        }
        case 5:  // a file removed
          if (!file.empty()) {
            ASSERT_EQ(edited.tree().RemoveFile(node(Parent(file)), Name(file)), Refusal::kNone) << title;
            model.erase(file);
          }
          break;
        case 6:  // a folder removed, when empty
          if (!folder.empty()) {
            const Refusal expected = HoldsAnything(model, folder) ? Refusal::kNotEmpty : Refusal::kNone;
            ASSERT_EQ(edited.tree().RemoveFolder(node(Parent(folder)), Name(folder)), expected) << title;
            if (expected == Refusal::kNone) model.erase(folder);
          }
          break;
        case 7:  // a file moved to a new name, or over another file
          if (!file.empty()) {
            const std::string target = random() % 3 == 0 && fileList.size() > 1 ? fileList[random() % fileList.size()] : fresh;
            ASSERT_EQ(edited.tree().Rename(node(Parent(file)), Name(file), node(Parent(target)), Name(target), false),
                      Refusal::kNone)
                << title << ": " << file << " to " << target;
            if (target != file) {
              model[target] = model[file];
              model.erase(file);
            }
          }
          break;
      }
      if (step % 10 == 9) {
        ASSERT_EQ(edited.Shown(), model) << title;
      }
    }
    ASSERT_EQ(edited.Shown(), model) << "seed " << seed;
    edited.Reopen();
    EXPECT_EQ(edited.Shown(), model) << "seed " << seed << ", opened again";
  }
}

TEST(WrittenTreeTest, RefusalsLeaveTheTreeAsItWas) {
  const std::vector<StoredFile> files = {{"a.txt", "alpha"}, {"d\\b.txt", "beta", true}, {"e\\c", "gamma"}};
  Edited edited(files);
  const Model before = ModelOf(files);
  platform::NodeAttributes made;
  const uint64_t top = platform::MountedTree::kTop;
  const uint64_t d = edited.NodeAt("d").value();
  struct Case {
    const char* title;
    std::function<Refusal()> run;
    Refusal expected;
  };
  const std::vector<Case> cases = {
      {"a file where one is", [&] { return edited.tree().MakeFile(top, "a.txt", made); }, Refusal::kExists},
      {"a folder where a file is", [&] { return edited.tree().MakeFolder(top, "a.txt", made); }, Refusal::kExists},
      {"a name with a backslash", [&] { return edited.tree().MakeFile(top, "x\\y", made); }, Refusal::kInvalid},
      {"a name with a line break", [&] { return edited.tree().MakeFolder(top, "x\ny", made); }, Refusal::kInvalid},
      {"a folder removed as a file", [&] { return edited.tree().RemoveFile(top, "d"); }, Refusal::kIsAFolder},
      {"a file removed as a folder", [&] { return edited.tree().RemoveFolder(top, "a.txt"); }, Refusal::kNotAFolder},
      {"a folder that holds a file", [&] { return edited.tree().RemoveFolder(top, "d"); }, Refusal::kNotEmpty},
      {"nothing removed", [&] { return edited.tree().RemoveFile(d, "none"); }, Refusal::kNotFound},
      {"a folder of the archive moved", [&] { return edited.tree().Rename(top, "d", top, "d2", false); },
       Refusal::kCrossing},
      {"a file over a folder", [&] { return edited.tree().Rename(top, "a.txt", top, "e", false); },
       Refusal::kIsAFolder},
      {"a file kept", [&] { return edited.tree().Rename(top, "a.txt", d, "b.txt", true); }, Refusal::kExists},
      {"a folder into itself", [&] { return edited.tree().Rename(top, "e", edited.NodeAt("e").value(), "x", false); },
       Refusal::kInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), c.expected) << c.title;
    EXPECT_EQ(edited.Shown(), before) << c.title;
  }
}

TEST(WrittenTreeTest, TheWriteFolderIsPlainAndTheArchiveUntouched) {
  const std::vector<StoredFile> files = {{"a.txt", "alpha"}, {"d\\b.txt", "beta", true}};
  Edited edited(files);
  const std::string archiveBefore = ReadWholeFile(edited.dir().parent_path() / "a.arc");
  const uint64_t top = platform::MountedTree::kTop;
  ASSERT_EQ(edited.tree().OpenForWriting(edited.NodeAt("d/b.txt").value(), false), Refusal::kNone);
  ASSERT_EQ(edited.tree().Write(edited.NodeAt("d/b.txt").value(), 4, std::string("!")), Refusal::kNone);
  ASSERT_EQ(edited.tree().RemoveFile(top, "a.txt"), Refusal::kNone);
  platform::NodeAttributes made;
  ASSERT_EQ(edited.tree().MakeFolder(top, "new", made), Refusal::kNone);
  EXPECT_EQ(ReadWholeFile(edited.dir() / "files/d/b.txt"), "beta!");
  EXPECT_EQ(ReadWholeFile(edited.dir() / "removed"), "a.txt\n");
  EXPECT_TRUE(fs::is_directory(edited.dir() / "files/new"));
  EXPECT_TRUE(fs::is_empty(edited.dir() / "work"));
  EXPECT_EQ(ReadWholeFile(edited.dir().parent_path() / "a.arc"), archiveBefore);
  EXPECT_EQ(edited.tree().Origin(edited.NodeAt("d/b.txt").value()), (edited.dir() / "files/d/b.txt").string());
}

TEST(WrittenTreeTest, ALinkInTheWriteFolderIsNeverFollowed) {
  const std::vector<StoredFile> files = {{"d\\b.txt", "beta"}, {"c.txt", "gamma"}};
  Edited edited(files);
  TempFolder outside;
  WriteWholeFileForTest(outside / "b.txt", "outside");
  WriteWholeFileForTest(outside / "c.txt", "outside too");
  fs::create_directories(edited.dir() / "files");
  fs::create_directory_symlink(outside.Path(), edited.dir() / "files/d");
  fs::create_symlink(outside / "c.txt", edited.dir() / "files/c.txt");
  edited.Reopen();
  // The links are shown as nothing: the archive's files stand.
  EXPECT_EQ(edited.Shown(), ModelOf(files));
  // Writing goes nowhere through them: below the folder's link it is
  // refused, and the file's link is replaced by the edited copy.
  EXPECT_EQ(edited.tree().OpenForWriting(edited.NodeAt("d/b.txt").value(), false), Refusal::kLink);
  platform::NodeAttributes made;
  EXPECT_EQ(edited.tree().MakeFile(edited.NodeAt("d").value(), "new", made), Refusal::kLink);
  const uint64_t c = edited.NodeAt("c.txt").value();
  ASSERT_EQ(edited.tree().OpenForWriting(c, false), Refusal::kNone);
  ASSERT_EQ(edited.tree().Write(c, 0, std::string("G")), Refusal::kNone);
  EXPECT_FALSE(fs::is_symlink(edited.dir() / "files/c.txt"));
  EXPECT_EQ(ReadWholeFile(edited.dir() / "files/c.txt"), "Gamma");
  EXPECT_EQ(ReadWholeFile(outside / "b.txt"), "outside");
  EXPECT_EQ(ReadWholeFile(outside / "c.txt"), "outside too");
  EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST(WrittenTreeTest, ASecondHolderOfTheWriteFolderIsRefused) {
  TempFolder folder;
  Result<std::unique_ptr<platform::WriteFolder>> first = platform::WriteFolder::Open(folder / "w");
  ASSERT_TRUE(first);
  Result<std::unique_ptr<platform::WriteFolder>> second = platform::WriteFolder::Open(folder / "w");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, ErrorCode::kExists);
  first.value().reset();
  EXPECT_TRUE(platform::WriteFolder::Open(folder / "w"));
}

}  // namespace
}  // namespace btdx
