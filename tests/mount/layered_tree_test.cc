// Several sources as one tree, through the engine's own interface: archives
// and folders in order, compared with a model that extracts each over the
// ones before, the file's origin, and the overrides of the same sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/archive.h"
#include "format/archive_names.h"
#include "format/entry_paths.h"
#include "mount/archive_layer.h"
#include "mount/archive_tree.h"
#include "mount/folder_tree.h"
#include "mount/layered_tree.h"
#include "mount/overrides.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;
using mount::SourceTree;

constexpr mount::Stamp kStamp{1700000000, 5, 1234, 5678};

// One source as a test describes it: an archive's records in order, or a
// folder's files ("/" between levels) and empty folders (a trailing "/").
struct Layer {
  bool folder = false;
  std::vector<std::pair<std::string, std::string>> files;
};

// The sources, made and opened in a fresh folder, as mount holds them.
class Stack {
 public:
  explicit Stack(const std::vector<Layer>& layers) {
    for (size_t at = 0; at < layers.size(); ++at) {
      const fs::path path = folder_ / ("s" + std::to_string(at) + (layers[at].folder ? "" : ".arc"));
      sources_.push_back(path.string());
      if (layers[at].folder) {
        fs::create_directories(path);
        for (const auto& [name, bytes] : layers[at].files) {
          if (name.ends_with('/')) {
            fs::create_directories(path / name);
            continue;
          }
          fs::create_directories((path / name).parent_path());
          WriteWholeFileForTest(path / name, bytes);
        }
        Result<mount::FolderTree> tree = mount::FolderTree::Make(path, path.string(), kStamp);
        if (!tree) throw std::runtime_error(tree.error().message);
        folders_.push_back(std::make_unique<mount::FolderTree>(std::move(tree).value()));
        order_.push_back(folders_.back().get());
        listings_.push_back(mount::ListingOf(*folders_.back()));
        continue;
      }
      std::vector<StoredFile> stored;
      for (const auto& [name, bytes] : layers[at].files) stored.emplace_back(name, bytes, bytes.size() % 2 == 1);
      ArchiveWriter(stored).WriteTo(path);
      auto open = std::make_unique<OpenArchive>(path);
      order_.push_back(open->layer.get());
      listings_.push_back(mount::ListingOf(*open->paths, format::NameForm::kStoredBytes));
      archives_.push_back(std::move(open));
    }
    layered_ = std::make_unique<mount::LayeredTree>(order_);
  }

  mount::LayeredTree& tree() { return *layered_; }
  const std::vector<std::string>& sources() const { return sources_; }
  const std::vector<mount::SourceListing>& listings() const { return listings_; }

 private:
  struct OpenArchive {
    explicit OpenArchive(const fs::path& path) {
      Result<format::Archive> opened = format::Archive::Open(path);
      if (!opened) throw std::runtime_error(opened.error().message);
      archive.emplace(std::move(opened).value());
      names.emplace(*archive);
      tree.emplace(*archive, *names, kStamp, mount::Options{1 << 20});
      layer = std::make_unique<mount::ArchiveLayer>(*tree, path.string());
      paths.emplace(*names, format::kExactPathRules);
    }
    std::optional<format::Archive> archive;
    std::optional<format::ArchiveNames> names;
    std::optional<mount::ArchiveTree> tree;
    std::unique_ptr<mount::ArchiveLayer> layer;
    std::optional<format::EntryPaths> paths;
  };

  TempFolder folder_;
  std::vector<std::string> sources_;
  std::vector<std::unique_ptr<OpenArchive>> archives_;
  std::vector<std::unique_ptr<mount::FolderTree>> folders_;
  std::vector<SourceTree*> order_;
  std::vector<mount::SourceListing> listings_;
  std::unique_ptr<mount::LayeredTree> layered_;
};

// What a tree shows: each path ("/" after a folder) with a file's bytes and origin.
struct Shown {
  std::string bytes;
  std::string origin;
  bool operator==(const Shown&) const = default;
};
using ShownTree = std::map<std::string, Shown>;

void PrintTo(const Shown& shown, std::ostream* out) { *out << "{" << shown.bytes << " from " << shown.origin << "}"; }

std::string ReadAll(SourceTree& tree, uint64_t node, uint64_t size) {
  std::string bytes;
  const bool read = tree.Read(node, 0, static_cast<size_t>(size) + 1, [&](mount::EntryReader::Parts parts) {
    for (const auto part : parts) bytes.append(part.data(), part.size());
  });
  return read ? bytes : "(unreadable)";
}

// Walks the tree by listing it, and looks each path up again from the top,
// which must find the node the listing gave.
ShownTree Walk(SourceTree& tree) {
  ShownTree shown;
  std::vector<std::pair<uint64_t, std::string>> folders = {{SourceTree::kTop, ""}};
  while (!folders.empty()) {
    const uint64_t folder = folders.back().first;
    const std::string prefix = folders.back().second;
    folders.pop_back();
    EXPECT_TRUE(tree.List(folder, 0, [&](std::string_view name, const SourceTree::Listed& child) {
      const std::string path = prefix + std::string(name);
      const std::optional<mount::NodeAttributes> looked = tree.Child(folder, name);
      EXPECT_TRUE(looked && looked->node == child.node && looked->folder == child.folder) << path;
      if (child.folder) {
        shown[path + "/"] = {};
        folders.emplace_back(child.node, path + "/");
        EXPECT_FALSE(tree.Provider(child.node)) << path;
      } else {
        const std::optional<mount::NodeAttributes> attributes = tree.Attributes(child.node);
        EXPECT_TRUE(attributes && !attributes->folder) << path;
        shown[path] = {ReadAll(tree, child.node, attributes ? attributes->size : 0),
                       tree.Provider(child.node).value_or("(none)")};
      }
      return true;
    })) << prefix;
  }
  return shown;
}

// The model: each source's own tree (an archive's later record over an
// earlier one of the same name; the cases give no name as both a file and
// a folder within one source), extracted in order over the ones before:
// a path takes the first kind written there; a later file replaces a
// file, a later folder merges, and one of the other kind is refused with
// everything below it.
struct Model {
  ShownTree tree;
  // Every source that reaches each path (its folder there was not refused), in order.
  std::map<std::string, std::vector<std::pair<size_t, bool>>> reached;
};

std::string ParentOf(const std::string& path) {
  const std::string bare = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
  const size_t slash = bare.rfind('/');
  return slash == std::string::npos ? "" : bare.substr(0, slash + 1);
}

Model Extracted(const std::vector<Layer>& layers, const std::vector<std::string>& sources) {
  Model model;
  for (size_t at = 0; at < layers.size(); ++at) {
    // The source's own tree: folders and files, an archive's later record winning.
    std::map<std::string, Shown> own;
    for (size_t record = 0; record < layers[at].files.size(); ++record) {
      const auto& [name, bytes] = layers[at].files[record];
      std::string path = name;
      if (!layers[at].folder) std::replace(path.begin(), path.end(), '\\', '/');
      for (size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
           slash = path.find('/', slash + 1)) {
        own[path.substr(0, slash + 1)] = {};
      }
      if (path.ends_with('/')) {
        own[path] = {};
        continue;
      }
      own[path] = {bytes, layers[at].folder ? sources[at] + "/" + path
                                            : sources[at] + "#" + std::to_string(record + 1)};
    }
    // In path order a folder comes before what is in it.
    for (const auto& [path, shown] : own) {
      const std::string parent = ParentOf(path);
      if (!parent.empty() && !model.tree.contains(parent)) continue;  // refused above
      const bool folder = path.ends_with('/');
      const std::string bare = folder ? path.substr(0, path.size() - 1) : path;
      model.reached[bare].emplace_back(at, folder);
      const bool fileThere = model.tree.contains(bare), folderThere = model.tree.contains(bare + "/");
      if (folder ? fileThere : folderThere) continue;  // the other kind stays
      model.tree[path] = shown;
    }
  }
  return model;
}

// Overrides as "PATH: ORIGIN..., shown ORIGIN", from the engine.
std::vector<std::string> OverridesOf(Stack& stack) {
  std::vector<std::string> lines;
  for (const mount::Override& one : mount::FindOverrides(stack.listings(), format::kExactPathRules)) {
    std::string line = one.path + ":";
    for (size_t p = 0; p < one.providers.size(); ++p) {
      const mount::Override::Provider& provider = one.providers[p];
      line += " " + std::to_string(provider.source) + (provider.folder ? "/" : "") + (p == one.shown ? "*" : "");
    }
    lines.push_back(line);
  }
  return lines;
}

// The same from the model: paths that two sources reach, one of them with a file.
std::vector<std::string> OverridesOf(const Model& model) {
  std::vector<std::string> lines;
  for (const auto& [path, reached] : model.reached) {
    const bool someFile = std::any_of(reached.begin(), reached.end(), [](const auto& r) { return !r.second; });
    if (reached.size() < 2 || !someFile) continue;
    // Shown: the last file when a file stands there, else the first folder.
    size_t shown = 0;
    if (model.tree.contains(path)) {
      for (size_t r = 0; r < reached.size(); ++r) {
        if (!reached[r].second) shown = r;
      }
    }
    std::string line = path + ":";
    for (size_t r = 0; r < reached.size(); ++r) {
      line += " " + std::to_string(reached[r].first) + (reached[r].second ? "/" : "") + (r == shown ? "*" : "");
    }
    lines.push_back(line);
  }
  return lines;  // in the byte order of the paths, as the map keeps them
}

TEST(LayeredTreeTest, SourcesInOrderAreExtractedOverOneAnother) {
  const struct {
    const char* title;
    std::vector<Layer> layers;
  } cases[] = {
      {"a later archive's file over an earlier one's, folders merged",
       {{false, {{"docs\\a.txt", "one"}, {"docs\\b.txt", "one-b"}}}, {false, {{"docs\\a.txt", "two"}, {"c.txt", "2c"}}}}},
      {"a folder over an archive, and an archive over a folder",
       {{false, {{"a.txt", "one"}, {"d\\x", "dx"}}}, {true, {{"a.txt", "loose"}, {"d/y", "dy"}, {"e/", ""}}},
        {false, {{"d\\y", "three"}}}}},
      {"a later file where a folder stands is passed over",
       {{false, {{"p\\q.txt", "deep"}}}, {false, {{"p", "a file"}, {"r", "r"}}}}},
      {"a later folder where a file stands is passed over, with all below it",
       {{false, {{"p", "a file"}}}, {true, {{"p/q/r.txt", "hidden"}, {"s.txt", "s"}}}, {false, {{"p", "again"}}}}},
      {"the same archive twice: the second shows every file",
       {{false, {{"x", "1"}, {"y\\z", "2"}, {"x", "3"}}}, {false, {{"x", "1"}, {"y\\z", "2"}, {"x", "3"}}}}},
      {"an empty folder changes nothing",
       {{true, {}}, {false, {{"only", "o"}}}, {true, {}}}},
  };
  for (const auto& c : cases) {
    Stack stack(c.layers);
    const Model model = Extracted(c.layers, stack.sources());
    EXPECT_EQ(Walk(stack.tree()), model.tree) << c.title;
    EXPECT_EQ(OverridesOf(stack), OverridesOf(model)) << c.title;
  }
}

// Random stacks from a seed: a few levels of a few names, so that sources
// meet often, as files, as folders and as both.
std::vector<Layer> RandomLayers(uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  std::vector<Layer> layers(2 + pick(3));
  for (size_t at = 0; at < layers.size(); ++at) {
    Layer& layer = layers[at];
    layer.folder = pick(3) == 0;
    // A tree without a name that is both a file and a folder.
    std::map<std::string, bool> kinds;  // path -> folder
    const uint32_t count = 1 + pick(8);
    for (uint32_t n = 0; n < count; ++n) {
      std::string path;
      const uint32_t depth = 1 + pick(3);
      bool fits = true;
      for (uint32_t level = 0; level < depth && fits; ++level) {
        path += std::string(1, static_cast<char>('a' + pick(3)));
        const bool folder = level + 1 < depth;
        const auto [it, added] = kinds.try_emplace(path, folder);
        fits = it->second == folder;
        if (folder) path += '/';
      }
      if (!fits) continue;
      std::string bytes = "s" + std::to_string(at) + "n" + std::to_string(n) + std::string(pick(5), 'x');
      if (!layer.folder) std::replace(path.begin(), path.end(), '/', '\\');
      // Now and then an archive names a file twice.
      layer.files.emplace_back(path, bytes);
      if (!layer.folder && pick(5) == 0) layer.files.emplace_back(path, bytes + "-later");
    }
  }
  return layers;
}

TEST(LayeredTreeTest, RandomStacksAreTheModelsTree) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const std::vector<Layer> layers = RandomLayers(seed);
    Stack stack(layers);
    const Model model = Extracted(layers, stack.sources());
    ASSERT_EQ(Walk(stack.tree()), model.tree) << "seed " << seed;
    ASSERT_EQ(OverridesOf(stack), OverridesOf(model)) << "seed " << seed;
  }
}

// A listing resumes at any child, as the system asks for one page at a
// time, also after the listing has once been given to its end.
TEST(LayeredTreeTest, AMergedListingResumesAtAnyChild) {
  Layer first{false, {}}, second{true, {}};
  for (int i = 0; i < 30; ++i) first.files.emplace_back("f\\" + std::to_string(i), "x");
  for (int i = 20; i < 50; ++i) second.files.emplace_back("f/" + std::to_string(i), "y");
  Stack stack({first, second});
  const std::optional<mount::NodeAttributes> folder = stack.tree().Child(SourceTree::kTop, "f");
  ASSERT_TRUE(folder && folder->folder);
  std::vector<std::string> inOnePass;
  stack.tree().List(folder->node, 0, [&](std::string_view name, const SourceTree::Listed&) {
    inOnePass.emplace_back(name);
    return true;
  });
  EXPECT_EQ(inOnePass.size(), 50u);
  EXPECT_EQ(std::set<std::string>(inOnePass.begin(), inOnePass.end()).size(), 50u);
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> inPages;
    while (inPages.size() < inOnePass.size()) {
      size_t taken = 0;
      const size_t before = inPages.size();
      stack.tree().List(folder->node, inPages.size(), [&](std::string_view name, const SourceTree::Listed&) {
        inPages.emplace_back(name);
        return ++taken < 7;
      });
      ASSERT_GT(inPages.size(), before);
    }
    EXPECT_EQ(inPages, inOnePass) << "round " << round;
  }
}

// Nodes that no lookup or listing gave are no one's: not a folder of a
// source that was never merged, not past the end.
TEST(LayeredTreeTest, OnlyNodesHandedOutAreKnown) {
  Stack stack({{false, {{"a\\b", "1"}}}, {false, {{"a\\c", "2"}}}});
  mount::LayeredTree& tree = stack.tree();
  EXPECT_FALSE(tree.Attributes(0));
  EXPECT_TRUE(tree.Attributes(SourceTree::kTop));
  // The second source's top folder as the interleaving names it.
  EXPECT_FALSE(tree.Attributes(SourceTree::kTop + 1));
  EXPECT_FALSE(tree.List(SourceTree::kTop + 1, 0, [](auto, auto&) { return true; }));
  const std::optional<mount::NodeAttributes> a = tree.Child(SourceTree::kTop, "a");
  ASSERT_TRUE(a && a->folder);
  EXPECT_EQ(tree.Attributes(a->node)->node, a->node);
  const std::optional<mount::NodeAttributes> c = tree.Child(a->node, "c");
  ASSERT_TRUE(c && !c->folder);
  EXPECT_FALSE(tree.Child(c->node, "x"));
  EXPECT_FALSE(tree.List(c->node, 0, [](auto, auto&) { return true; }));
  EXPECT_FALSE(tree.Read(a->node, 0, 10, [](mount::EntryReader::Parts) {}));
  EXPECT_EQ(tree.Provider(c->node), stack.sources()[1] + "#1");
}

// A damaged entry shown over another source's good file reads as an
// error, as any damaged entry does; the layer's other files still read.
TEST(LayeredTreeTest, ADamagedEntryOverAGoodFileFailsAlone) {
  TempFolder folder;
  fs::create_directories(folder / "loose");
  WriteWholeFileForTest(folder / "loose" / "x", "good");
  ArchiveWriter({{"x", "damaged", false, RecordClaims{uint64_t{1} << 40, {}, {}}}, {"y", "fine"}})
      .WriteTo(folder / "a.arc");
  Result<format::Archive> opened = format::Archive::Open(folder / "a.arc");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const format::Archive archive = std::move(opened).value();
  const format::ArchiveNames names(archive);
  mount::ArchiveTree archiveTree(archive, names, kStamp, mount::Options{1 << 20});
  mount::ArchiveLayer archiveLayer(archiveTree, "a.arc");
  Result<mount::FolderTree> loose = mount::FolderTree::Make(folder / "loose", "loose", kStamp);
  ASSERT_TRUE(loose.ok());
  mount::FolderTree looseTree = std::move(loose).value();
  mount::LayeredTree tree({&looseTree, &archiveLayer});
  EXPECT_EQ(Walk(tree), (ShownTree{{"x", {"(unreadable)", "a.arc#1"}}, {"y", {"fine", "a.arc#2"}}}));
}

// Names thousands of levels deep in both layers: looked up level by
// level and merged without a level's recursion, the later file shown, and
// the overrides find it.
TEST(LayeredTreeTest, DeepNamesMergeLevelByLevel) {
  std::string deep;
  for (int level = 0; level < 3000; ++level) deep += "d\\";
  Stack stack({{false, {{deep + "f", "first"}, {deep + "only", "1"}}}, {false, {{deep + "f", "second"}}}});
  mount::LayeredTree& tree = stack.tree();
  uint64_t node = SourceTree::kTop;
  for (int level = 0; level < 3000; ++level) {
    const std::optional<mount::NodeAttributes> child = tree.Child(node, "d");
    ASSERT_TRUE(child && child->folder) << level;
    node = child->node;
  }
  const std::optional<mount::NodeAttributes> file = tree.Child(node, "f");
  ASSERT_TRUE(file && !file->folder);
  EXPECT_EQ(ReadAll(tree, file->node, file->size), "second");
  EXPECT_TRUE(tree.Child(node, "only"));
  const std::vector<mount::Override> overrides = mount::FindOverrides(stack.listings(), format::kExactPathRules);
  ASSERT_EQ(overrides.size(), 1u);
  EXPECT_EQ(overrides[0].path.size(), 3000u * 2 + 1);
  EXPECT_EQ(overrides[0].shown, 1u);
}

// A folder source shows no link, to a file or to a folder, nor what is
// neither a file nor a folder; a file swapped for another after the tree
// was made is not read.
TEST(FolderTreeTest, NothingOutsideTheFolderIsShown) {
  TempFolder folder;
  const fs::path top = folder / "top";
  fs::create_directories(top / "in");
  WriteWholeFileForTest(top / "in" / "kept.txt", "kept");
  WriteWholeFileForTest(folder / "outside.txt", "secret");
  fs::create_directories(folder / "outside");
  WriteWholeFileForTest(folder / "outside" / "o.txt", "secret");
  fs::create_symlink(folder / "outside.txt", top / "file-link");
  fs::create_directory_symlink(folder / "outside", top / "folder-link");
  fs::create_symlink(folder / "outside.txt", top / "in" / "deep-link");
  std::vector<std::string> leftOut;
  Result<mount::FolderTree> made = mount::FolderTree::Make(
      top, "top", kStamp, [&](const std::string& relative, const std::string&) { leftOut.push_back(relative); });
  ASSERT_TRUE(made.ok()) << made.error().message;
  mount::FolderTree tree = std::move(made).value();
  const ShownTree shown = Walk(tree);
  EXPECT_EQ(shown, (ShownTree{{"in/", {}}, {"in/kept.txt", {"kept", "top/in/kept.txt"}}}));
  std::sort(leftOut.begin(), leftOut.end());
  EXPECT_EQ(leftOut, (std::vector<std::string>{"file-link", "folder-link", "in/deep-link"}));

  // The file's place taken by a link out of the folder, then by a folder
  // that is a link: neither is read through.
  const std::optional<mount::NodeAttributes> in = tree.Child(SourceTree::kTop, "in");
  ASSERT_TRUE(in);
  const std::optional<mount::NodeAttributes> kept = tree.Child(in->node, "kept.txt");
  ASSERT_TRUE(kept);
  fs::remove(top / "in" / "kept.txt");
  fs::create_symlink(folder / "outside.txt", top / "in" / "kept.txt");
  EXPECT_EQ(ReadAll(tree, kept->node, 10), "(unreadable)");
  fs::rename(top / "in", folder / "moved");
  fs::create_directory_symlink(folder / "moved", top / "in");
  EXPECT_EQ(ReadAll(tree, kept->node, 10), "(unreadable)");
}

TEST(FolderTreeTest, AFolderThatCannotBeReadIsAnError) {
  TempFolder folder;
  EXPECT_FALSE(mount::FolderTree::Make(folder / "missing", "missing", kStamp).ok());
  WriteWholeFileForTest(folder / "file", "not a folder");
  EXPECT_FALSE(mount::FolderTree::Make(folder / "file", "file", kStamp).ok());
}

}  // namespace
}  // namespace btdx
