// One path found by reading every name, held to the paths that are built
// for every name at once, under exact and case-folding rules.
#include "format/path_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "format/entry_paths.h"
#include "support/listed_names.h"

namespace btdx::format {
namespace {

using testing::ListedNames;
using FolderName = PathSearch::FolderName;

std::string_view Exact(std::string_view level, std::string&) { return level; }

std::string_view Folded(std::string_view level, std::string& scratch) {
  scratch.clear();
  for (char c : level) scratch += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scratch;
}

constexpr PathRules kExact{&Exact, &PathRules::ParentLevelOnly, '/'};
constexpr PathRules kFolded{&Folded, &PathRules::ParentLevelOnly, '\\'};

// What a search says stands at a path: "folder E@L", "file E" or "nothing".
std::string Say(const PathSearch::Found& found) {
  if (found.folder) return "folder " + std::to_string(found.folder->entry) + "@" + std::to_string(found.folder->levelAt);
  if (found.file) return "file " + std::to_string(*found.file);
  return "nothing";
}

TEST(PathSearchTest, FindsWhatStandsAtAPath) {
  const struct {
    const char* title;
    std::vector<std::string> names;
    std::optional<FolderName> parent;
    const char* level;
    PathRules rules;
    const char* found;
  } cases[] = {
      {"a file", {"a.txt", "b.txt"}, std::nullopt, "b.txt", kExact, "file 1"},
      {"the later of two", {"a.txt", "a.txt"}, std::nullopt, "a.txt", kExact, "file 1"},
      {"the later of two alike but for case", {"A.txt", "a.TXT"}, std::nullopt, "a.txt", kFolded, "file 1"},
      {"twins in case are two files", {"A.txt", "a.txt"}, std::nullopt, "A.txt", kExact, "file 0"},
      {"a folder, named by its first entry", {"x", "d\\1", "d\\2"}, std::nullopt, "d", kExact, "folder 1@0"},
      {"a folder after leading separators and dots", {".\\\\d\\1"}, std::nullopt, "d", kExact, "folder 0@3"},
      {"a folder in the way of a later file", {"d\\1", "d"}, std::nullopt, "d", kExact, "folder 0@0"},
      {"a folder in the way of an earlier file", {"d", "D\\1"}, std::nullopt, "d", kFolded, "folder 1@0"},
      {"below a folder", {"d\\1", "d/e\\2", "d\\2"}, FolderName{0, 0}, "2", kExact, "file 2"},
      {"a folder below a folder", {"d\\1", "d/e\\2"}, FolderName{0, 0}, "e", kExact, "folder 1@2"},
      {"an unsafe name stands nowhere", {"..\\d\\1", "e\\..\\1"}, std::nullopt, "e", kExact, "nothing"},
      {"an unsafe name needs no folder", {"d", "d\\..\\x"}, std::nullopt, "d", kExact, "file 0"},
      {"nothing of another name", {"a.txt"}, std::nullopt, "b.txt", kExact, "nothing"},
      {"no level of the separators", {"a\\b"}, std::nullopt, "a\\b", kExact, "nothing"},
      {"a parent named by a later entry than its first", {"d\\1", "d\\2"}, FolderName{1, 0}, "2", kExact, "nothing"},
      {"a parent at a file's level", {"d\\1"}, FolderName{0, 2}, "x", kExact, "nothing"},
      {"a parent not at a level's start", {"dd\\1"}, FolderName{0, 1}, "1", kExact, "nothing"},
      {"a parent of an unsafe name", {"d\\..\\1"}, FolderName{0, 0}, "..", kExact, "nothing"},
      {"a parent past the last entry", {"d\\1"}, FolderName{5, 0}, "1", kExact, "nothing"},
  };
  for (const auto& c : cases) {
    const ListedNames names(c.names);
    EXPECT_EQ(Say(PathSearch(names, c.rules).Child(c.parent, c.level)), c.found) << c.title;
  }
}

TEST(PathSearchTest, TellsFoldersAndOwners) {
  const ListedNames names(std::vector<std::string>{"d\\1", "d\\1", "D\\2", "f", "f\\x", "..\\g\\h", "d\\e\\3"});
  const PathSearch search(names, kExact);
  EXPECT_TRUE(search.IsFolder({0, 0}));
  EXPECT_FALSE(search.IsFolder({1, 0})) << "named by its first entry alone";
  EXPECT_TRUE(search.IsFolder({2, 0})) << "another folder in exact rules";
  EXPECT_TRUE(search.IsFolder({6, 2}));
  EXPECT_FALSE(search.IsFolder({5, 3})) << "below an unsafe name";
  EXPECT_FALSE(search.IsFolder({0, 2})) << "a file's level";
  const std::vector<bool> owners = {false, true, true, false, true, false, true};
  for (uint32_t entry = 0; entry < owners.size(); ++entry) EXPECT_EQ(search.IsOwner(entry), owners[entry]) << entry;
  EXPECT_FALSE(search.IsOwner(7)) << "no such entry";
}

// Random names from a seed, each path of the built tree and paths beside
// it searched for: the search finds what the built paths hold there.
TEST(PathSearchTest, AgreesWithThePathsBuiltAtOnce) {
  static const char* const kLevels[] = {"a", "A", "b", "c.TXT", "C.txt", ".", "..", ""};
  for (const PathRules& rules : {kExact, kFolded}) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      std::mt19937 random(seed);
      std::vector<std::string> stored;
      for (int i = 0; i < 60; ++i) {
        std::string name;
        const auto levels = 1 + random() % 4;
        for (unsigned level = 0; level < levels; ++level) {
          if (level > 0) name += random() % 3 == 0 ? "/" : "\\";
          // The dots and empty levels seldom, so that most names are safe.
          const auto choices = random() % 6 == 0 ? 8 : 5;
          name += kLevels[random() % choices];
        }
        stored.push_back(name);
      }
      const ListedNames names(stored);
      const EntryPaths paths(names, rules);
      const PathSearch search(names, rules);
      const std::string context = "seed " + std::to_string(seed) + (rules.separator == '/' ? ", exact" : ", folded");

      for (uint32_t entry = 0; entry < names.count(); ++entry) {
        EXPECT_EQ(search.IsOwner(entry), paths.fate(entry) == EntryPaths::Fate::kOwner) << context << ": " << entry;
      }
      const auto nameOf = [&](uint32_t folder) { return FolderName{paths.folders()[folder].entry, paths.folders()[folder].levelAt}; };
      for (uint32_t folder = 0; folder < paths.folders().size(); ++folder) {
        const std::optional<FolderName> parent = folder == 0 ? std::nullopt : std::optional(nameOf(folder));
        if (parent) {
          EXPECT_TRUE(search.IsFolder(*parent)) << context << ": " << paths.FolderPath(folder);
        }
        for (const char* level : kLevels) {
          // What the built paths hold at this level of the folder.
          std::string expected = "nothing";
          if (const auto child = paths.ChildFolder(folder, level)) {
            expected = "folder " + std::to_string(nameOf(*child).entry) + "@" + std::to_string(nameOf(*child).levelAt);
          } else if (const auto file = paths.FileIn(folder, level); file && paths.fate(*file) == EntryPaths::Fate::kOwner) {
            expected = "file " + std::to_string(*file);
          }
          EXPECT_EQ(Say(search.Child(parent, level)), expected) << context << ": " << paths.FolderPath(folder) << " / " << level;
        }
      }
    }
  }
}

}  // namespace
}  // namespace btdx::format
