// The tree a mount shows, held to the paths that the path rule builds for
// every name at once (format::EntryPaths): random archives from a seed,
// with duplicate names, names that differ only in case, a file where other
// names need a folder, unsafe and deep names, looked up and listed in
// random orders, from several threads at once, before and after the tree
// has built its paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/archive.h"
#include "format/archive_names.h"
#include "format/entry_paths.h"
#include "mount/archive_tree.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
using mount::ArchiveTree;
using mount::NodeAttributes;

constexpr mount::Stamp kStamp{1700000000, 5, 1234, 5678};

// What stands at a path: a folder, or a file of `size` bytes (every entry
// of a random archive has a size of its own, so the size tells the owner).
struct Standing {
  bool folder = false;
  uint64_t size = 0;
  bool operator==(const Standing&) const = default;
};
using Tree = std::map<std::string, Standing>;  // "a/b/c" → what stands there

// Levels from a small set, so that names meet: twins in case, a level that
// is a file in one name and a folder in another, dots.
const char* const kLevels[] = {"a", "A", "b", "B", "c.txt", "C.TXT", "d", "é", ".", ".."};

// Random stored names: mostly short, some deep, separators of both kinds,
// doubled, leading and trailing.
std::vector<std::string> RandomNames(uint32_t seed, size_t count) {
  std::mt19937 random(seed);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    if (!names.empty() && pick(8) == 0) {  // the same name again
      names.push_back(names[pick(names.size())]);
      continue;
    }
    const size_t levels = pick(16) == 0 ? 16 + pick(24) : 1 + pick(4);
    std::string name = pick(10) == 0 ? "\\" : "";
    for (size_t level = 0; level < levels; ++level) {
      if (level > 0) name += pick(6) == 0 ? "/" : pick(10) == 0 ? "\\\\" : "\\";
      // "." and ".." seldom, so that most names are safe.
      name += kLevels[pick(20) == 0 ? 8 + pick(2) : pick(8)];
    }
    if (pick(15) == 0) name += "\\";
    names.push_back(name);
  }
  return names;
}

struct ModelCase {
  TempFolder folder;
  std::optional<format::Archive> archive;
  std::optional<format::ArchiveNames> names;
  Tree expected;

  explicit ModelCase(uint32_t seed, size_t count = 160) {
    std::vector<StoredFile> files;
    const std::vector<std::string> stored = RandomNames(seed, count);
    for (size_t i = 0; i < stored.size(); ++i) files.emplace_back(stored[i], std::string(i + 1, 'x'));
    ArchiveWriter(files).WriteTo(folder / "a.arc");
    Result<format::Archive> opened = format::Archive::Open(folder / "a.arc");
    if (!opened) throw std::runtime_error(opened.error().message);
    archive.emplace(std::move(opened).value());
    names.emplace(*archive);
    // The tree of the path rule, every path built at once.
    const format::EntryPaths paths(*names, format::kExactPathRules);
    for (size_t f = 1; f < paths.folders().size(); ++f) {
      expected[paths.FolderPath(static_cast<uint32_t>(f))] = {true, 0};
    }
    for (const format::EntryPaths::File& file : paths.files()) {
      expected[paths.FilePath(file)] = {false, archive->entry(file.entry).size};
    }
  }

  ArchiveTree MakeTree(bool inTheBackground) const {
    mount::Options settings;
    settings.pathsInTheBackground = inTheBackground;
    return ArchiveTree(*archive, *names, kStamp, settings);
  }
};

std::vector<std::string> LevelsOf(const std::string& path) {
  std::vector<std::string> levels;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    levels.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

// A path looked up level by level from the top, as the system does.
std::optional<NodeAttributes> LookUp(const ArchiveTree& tree, const std::string& path) {
  std::optional<NodeAttributes> node = tree.Attributes(ArchiveTree::kTop);
  for (const std::string& level : LevelsOf(path)) {
    if (!node) break;
    node = tree.Child(node->node, level);
  }
  return node;
}

std::optional<Standing> StandingOf(const std::optional<NodeAttributes>& node) {
  if (!node) return std::nullopt;
  return Standing{node->folder, node->size};
}

// The paths asked for: every path of the tree, and paths that are not in
// it (a level more below each file and folder, the clashing and unsafe
// levels below each folder), in an order of the seed.
std::vector<std::string> Questions(const Tree& expected, uint32_t seed) {
  static const char* const kOthers[] = {"a", "A", "B", "c.txt", "..", ".", "", "zz", "a\\b"};
  std::mt19937 random(seed);
  std::vector<std::string> asked;
  for (const char* level : kOthers) asked.emplace_back(level);
  for (const auto& [path, standing] : expected) {
    asked.push_back(path);
    for (int i = 0; i < 2; ++i) asked.push_back(path + "/" + kOthers[random() % std::size(kOthers)]);
  }
  std::shuffle(asked.begin(), asked.end(), random);
  return asked;
}

std::optional<Standing> Expected(const Tree& expected, const std::string& path) {
  const auto found = expected.find(path);
  if (found == expected.end()) return std::nullopt;
  return found->second;
}

// The tree walked through its listings, each child looked up again by its
// name and its node; mismatches are added to `faults`.
void Walk(const ArchiveTree& tree, uint64_t folder, const std::string& path, Tree& walked,
          std::vector<std::string>& faults) {
  std::vector<std::pair<std::string, ArchiveTree::Listed>> children;
  if (!tree.List(folder, 0, [&](std::string_view name, const ArchiveTree::Listed& child) {
        children.emplace_back(std::string(name), child);
        return true;
      })) {
    faults.push_back("no listing of " + path);
    return;
  }
  // The same listing again in pages, as the system asks for it.
  std::vector<std::pair<std::string, ArchiveTree::Listed>> paged;
  for (size_t taken = 1; taken > 0;) {
    taken = 0;
    tree.List(folder, paged.size(), [&](std::string_view name, const ArchiveTree::Listed& child) {
      paged.emplace_back(std::string(name), child);
      return ++taken < 3;
    });
  }
  const auto same = [](const auto& a, const auto& b) { return a.first == b.first && a.second.node == b.second.node; };
  if (!std::equal(paged.begin(), paged.end(), children.begin(), children.end(), same)) {
    faults.push_back("paged listing of " + path);
  }
  for (const auto& [name, child] : children) {
    const std::string at = path.empty() ? name : path + "/" + name;
    const std::optional<NodeAttributes> byName = tree.Child(folder, name);
    const std::optional<NodeAttributes> byNode = tree.Attributes(child.node);
    if (!byName || byName->node != child.node || byName->folder != child.folder) faults.push_back("lookup of " + at);
    if (!byNode || byNode->node != child.node || byNode->folder != child.folder) faults.push_back("node of " + at);
    if (!byNode) continue;
    if (!walked.emplace(at, Standing{byNode->folder, byNode->size}).second) faults.push_back("listed twice: " + at);
    if (child.folder) Walk(tree, child.node, at, walked, faults);
  }
}

const uint32_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34};

TEST(ArchiveTreeModelTest, ListingsShowThePathsOfTheRule) {
  for (const uint32_t seed : kSeeds) {
    const ModelCase model(seed);
    for (const bool inTheBackground : {true, false}) {
      const ArchiveTree tree = model.MakeTree(inTheBackground);
      Tree walked;
      std::vector<std::string> faults;
      Walk(tree, ArchiveTree::kTop, "", walked, faults);
      EXPECT_EQ(faults, std::vector<std::string>{}) << "seed " << seed;
      EXPECT_EQ(walked, model.expected) << "seed " << seed;
    }
  }
}

// Answers given from the names, before any path is built, name the same
// nodes and say the same as the built paths, and no other node is one.
TEST(ArchiveTreeModelTest, AnswersBeforeThePathsAreBuiltAreThoseAfter) {
  for (const uint32_t seed : kSeeds) {
    const ModelCase model(seed);
    const ArchiveTree tree = model.MakeTree(false);
    std::map<std::string, std::optional<NodeAttributes>> before;
    for (const std::string& path : Questions(model.expected, seed)) {
      const std::optional<NodeAttributes> node = LookUp(tree, path);
      EXPECT_EQ(StandingOf(node), Expected(model.expected, path)) << "seed " << seed << ": " << path;
      before[path] = node;
    }
    // Every node that is not a path's is none, asked by number.
    std::set<uint64_t> nodes{ArchiveTree::kTop};
    for (const auto& [path, node] : before) {
      if (node) nodes.insert(node->node);
    }
    const auto nodeFaults = [&] {
      std::vector<uint64_t> faults;
      for (uint64_t node = 0; node < 4 * model.archive->entryCount() + 8; ++node) {
        if (tree.Attributes(node).has_value() != nodes.contains(node)) faults.push_back(node);
      }
      return faults;
    };
    EXPECT_EQ(nodeFaults(), std::vector<uint64_t>{}) << "seed " << seed << ", from the names";

    // A listing builds the paths.
    ASSERT_TRUE(tree.List(ArchiveTree::kTop, 0, [](std::string_view, const ArchiveTree::Listed&) { return true; }));
    for (const auto& [path, node] : before) {
      const std::optional<NodeAttributes> after = LookUp(tree, path);
      EXPECT_EQ(after.has_value(), node.has_value()) << "seed " << seed << ": " << path;
      if (!node) continue;
      if (after) {
        EXPECT_EQ(after->node, node->node) << "seed " << seed << ": " << path;
      }
      EXPECT_EQ(StandingOf(tree.Attributes(node->node)), StandingOf(node)) << "seed " << seed << ": " << path;
    }
    EXPECT_EQ(nodeFaults(), std::vector<uint64_t>{}) << "seed " << seed << ", from the paths";
  }
}

// Several threads at once, each asking in an order of its own while the
// paths are being built, some of them listing: every answer is the rule's.
TEST(ArchiveTreeModelTest, ThreadsAskingWhileThePathsAreBuiltGetTheRulesAnswers) {
  for (const uint32_t seed : kSeeds) {
    const ModelCase model(seed, 400);
    const ArchiveTree tree = model.MakeTree(true);
    constexpr int kThreads = 4;
    std::vector<std::vector<std::string>> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (const std::string& path : Questions(model.expected, seed * 16 + static_cast<uint32_t>(t))) {
          if (StandingOf(LookUp(tree, path)) != Expected(model.expected, path)) faults[t].push_back(path);
        }
        if (t % 2 == 1) {
          Tree walked;
          Walk(tree, ArchiveTree::kTop, "", walked, faults[t]);
          if (walked != model.expected) faults[t].push_back("the walked tree");
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], std::vector<std::string>{}) << "seed " << seed << ", thread " << t;
  }
}

// A tree told to start building before any question, as a mount does once
// it serves, from several threads at once and again while they ask, gives
// the rule's answers; so does one that builds at its first question, for
// which starting early changes nothing.
TEST(ArchiveTreeModelTest, StartingTheBuildEarlyGivesTheRulesAnswers) {
  for (const uint32_t seed : kSeeds) {
    const ModelCase model(seed, 400);
    for (const bool inTheBackground : {true, false}) {
      const ArchiveTree tree = model.MakeTree(inTheBackground);
      tree.StartBuilding();
      constexpr int kThreads = 3;
      std::vector<std::vector<std::string>> faults(kThreads);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          tree.StartBuilding();
          for (const std::string& path : Questions(model.expected, seed * 32 + static_cast<uint32_t>(t))) {
            if (StandingOf(LookUp(tree, path)) != Expected(model.expected, path)) faults[t].push_back(path);
          }
          Tree walked;
          Walk(tree, ArchiveTree::kTop, "", walked, faults[t]);
          if (walked != model.expected) faults[t].push_back("the walked tree");
        });
      }
      for (std::thread& thread : threads) thread.join();
      for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(faults[t], std::vector<std::string>{})
            << "seed " << seed << ", thread " << t << (inTheBackground ? ", in the background" : ", at once");
      }
    }
  }
}

}  // namespace
}  // namespace btdx
