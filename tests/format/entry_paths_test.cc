#include "format/entry_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/listed_names.h"

namespace btdx::format {
namespace {

using testing::ListedNames;
using Fate = EntryPaths::Fate;

std::string_view Exact(std::string_view level, std::string&) { return level; }

// As a system whose names ignore ASCII case would compare them.
std::string_view Folded(std::string_view level, std::string& scratch) {
  scratch.clear();
  for (char c : level) scratch += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scratch;
}

constexpr PathRules kExact{&Exact, &PathRules::ParentLevelOnly, '/'};
constexpr PathRules kFolded{&Folded, &PathRules::ParentLevelOnly, '\\'};

struct Decided {
  std::vector<Fate> fates;
  std::vector<std::string> files;    // each file's path, in order
  std::vector<std::string> folders;  // each folder's path but the output folder's
};

Decided Decide(const EntryNames& names, const std::vector<bool>& picked = {},
               const PathRules& rules = kExact) {
  const EntryPaths paths(names, picked, rules);
  Decided decided;
  for (uint32_t i = 0; i < names.count(); ++i) decided.fates.push_back(paths.fate(i));
  for (const EntryPaths::File& file : paths.files()) decided.files.push_back(paths.FilePath(file));
  for (uint32_t f = 1; f < paths.folders().size(); ++f) decided.folders.push_back(paths.FolderPath(f));
  return decided;
}

constexpr Fate kOwner = Fate::kOwner;
constexpr Fate kSuperseded = Fate::kSuperseded;
constexpr Fate kUnsafe = Fate::kUnsafe;
constexpr Fate kNotPicked = Fate::kNotPicked;
constexpr Fate kFolderInTheWay = Fate::kFolderInTheWay;

TEST(EntryPathsTest, DecidesEachEntrysFate) {
  const struct {
    const char* title;
    std::vector<std::string> names;
    std::vector<Fate> fates;
    std::vector<std::string> files;
  } cases[] = {
      {"every entry", {"a.txt", "docs\\b.txt"}, {kOwner, kOwner}, {"a.txt", "docs/b.txt"}},
      {"the later record wins",
       {"same.txt", "other.txt", "same.txt"},
       {kSuperseded, kOwner, kOwner},
       {"other.txt", "same.txt"}},
      {"the same path however it is spelt",
       {"a\\b.txt", "a/b.txt", "\\a\\\\b.txt\\", "a\\.\\b.txt", ".\\a\\b.txt"},
       {kSuperseded, kSuperseded, kSuperseded, kSuperseded, kOwner},
       {"a/b.txt"}},
      {"unsafe names are refused and supersede nothing",
       {"x.txt", "..\\x.txt", "a\\..\\x.txt", "", "\\", ".", ".\\.", "./\\."},
       {kOwner, kUnsafe, kUnsafe, kUnsafe, kUnsafe, kUnsafe, kUnsafe, kUnsafe},
       {"x.txt"}},
      {"a file cannot stand where other entries need a folder, in either order",
       {"a", "a\\b.txt", "c\\d.txt", "c"},
       {kFolderInTheWay, kOwner, kOwner, kFolderInTheWay},
       {"a/b.txt", "c/d.txt"}},
  };
  for (const auto& c : cases) {
    const Decided decided = Decide(ListedNames(c.names));
    EXPECT_EQ(decided.fates, c.fates) << c.title;
    EXPECT_EQ(decided.files, c.files) << c.title;
  }
}

TEST(EntryPathsTest, AnEntryNotPickedSupersedesNothing) {
  const Decided decided = Decide(ListedNames({"a.txt", ".\\a.txt", "b"}), {true, false, true});
  EXPECT_EQ(decided.fates, (std::vector<Fate>{kOwner, kNotPicked, kOwner}));
  EXPECT_EQ(decided.files, (std::vector<std::string>{"a.txt", "b"}));
}

TEST(EntryPathsTest, EachFolderOnceParentsFirstCountingItsUsers) {
  const ListedNames names({"d\\e\\1", "d\\2", "d\\e\\3", "f\\4", "5"});
  const EntryPaths paths(names, kExact);
  const auto& folders = paths.folders();
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(paths.FolderPath(1), "d");
  EXPECT_EQ(paths.FolderPath(2), "d/e");
  EXPECT_EQ(paths.FolderPath(3), "f");
  EXPECT_EQ(folders[2].parent, 1u);
  // The output folder: "d", "f" and "5"; "d": "e" and "2"; "d/e": "1" and "3".
  EXPECT_EQ(folders[0].users, 3u);
  EXPECT_EQ(folders[1].users, 2u);
  EXPECT_EQ(folders[2].users, 2u);
  EXPECT_EQ(folders[3].users, 1u);
  ASSERT_EQ(paths.files().size(), 5u);
  EXPECT_EQ(paths.files()[0].folder, 2u);
  EXPECT_EQ(paths.LeafOf(paths.files()[0].entry), "1");
  EXPECT_EQ(paths.files()[4].folder, 0u);
}

TEST(EntryPathsTest, NamesTheSystemTakesForOneAreOnePath) {
  const ListedNames names({"Docs\\A.txt", "docs\\a.TXT", "DOCS\\b.txt"});
  const Decided folded = Decide(names, {}, kFolded);
  EXPECT_EQ(folded.fates, (std::vector<Fate>{kSuperseded, kOwner, kOwner}));
  // A folder keeps the spelling of the first entry that needs it.
  EXPECT_EQ(folded.folders, std::vector<std::string>{"Docs"});
  EXPECT_EQ(folded.files, (std::vector<std::string>{"Docs\\a.TXT", "Docs\\b.txt"}));

  const Decided exact = Decide(names);
  EXPECT_EQ(exact.fates, (std::vector<Fate>{kOwner, kOwner, kOwner}));
  EXPECT_EQ(exact.folders, (std::vector<std::string>{"Docs", "docs", "DOCS"}));
}

// Names of one folder one after another, spelt alike or not, with names of
// other folders, unsafe names and folders in the way between them: each
// file stands in the folder its own levels name.
TEST(EntryPathsTest, NamesOneAfterAnotherFindTheirOwnFolders) {
  const ListedNames names({"d\\1", "d\\2", "d/3", "d\\.\\4", "D\\5", "d\\e\\6", "d\\e\\7", "d\\8",
                           "..\\d\\9", "d\\10", "x", "d\\e", "x\\11", "x\\12", "d\\13"});
  const Decided exact = Decide(names);
  EXPECT_EQ(exact.folders, (std::vector<std::string>{"d", "D", "d/e", "x"}));
  EXPECT_EQ(exact.files, (std::vector<std::string>{"d/1", "d/2", "d/3", "d/4", "D/5", "d/e/6", "d/e/7", "d/8",
                                                   "d/10", "x/11", "x/12", "d/13"}));
  const Decided folded = Decide(names, {}, kFolded);
  EXPECT_EQ(folded.folders, (std::vector<std::string>{"d", "d\\e", "x"}));
  EXPECT_EQ(folded.files, (std::vector<std::string>{"d\\1", "d\\2", "d\\3", "d\\4", "d\\5", "d\\e\\6",
                                                    "d\\e\\7", "d\\8", "d\\10", "x\\11", "x\\12",
                                                    "d\\13"}));
}

TEST(EntryPathsTest, DecodedNamesAreThePathsAndBothFormsMustBeSafe) {
  const ListedNames names(std::vector<std::pair<std::string, std::string>>{
      {"\xd6\xd0\\a.txt", "\xe4\xb8\xad/a.txt"},
      {"ok.txt", "..\\ok.txt"},  // safe as stored, not as it would be written
      {"\x95\\..", "\xe2\x80\xa6.."},  // a ".." level only in the stored bytes
  });
  const EntryPaths paths(names, kExact);
  EXPECT_EQ(paths.fate(0), kOwner);
  EXPECT_EQ(paths.fate(1), kUnsafe);
  EXPECT_EQ(paths.fate(2), kUnsafe);
  EXPECT_EQ(paths.fault(1), NameFault::kLeavesFolder);
  ASSERT_EQ(paths.files().size(), 1u);
  EXPECT_EQ(paths.FilePath(paths.files()[0]), "\xe4\xb8\xad/a.txt");
}

TEST(EntryPathsTest, NamesAreCheckedForWhatTheyReach) {
  const struct {
    std::string name;
    NameFault fault;
  } cases[] = {
      {"a\\b.txt", NameFault::kNone},       {"..\\evil.txt", NameFault::kLeavesFolder},
      {"a/../../evil", NameFault::kLeavesFolder}, {"a\\..", NameFault::kLeavesFolder},
      {"..a\\b..", NameFault::kNone},       {"\\a\\b", NameFault::kNone},
      {"", NameFault::kNamesNothing},       {"\\\\/", NameFault::kNamesNothing},
      {".", NameFault::kNamesNothing},      {".\\.\\", NameFault::kNamesNothing},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckName(c.name, c.name, kExact), c.fault) << c.name;
}

// As a system that reads some levels as more than names: "dev" a device,
// any level with ":" a stream.
NameFault MadeUpFault(std::string_view level) {
  if (level == "..") return NameFault::kLeavesFolder;
  if (level == "dev") return NameFault::kNamesDevice;
  return level.find(':') != std::string_view::npos ? NameFault::kNamesStream : NameFault::kNone;
}

// The rules are a value the paths hold: made up for the call and gone
// after it, they still decide every fate and fault, the decoded form's too.
TEST(EntryPathsTest, TheRulesHandedInDecideWhichNamesAreUnsafe) {
  const ListedNames names({"a\\dev\\b", "dev.txt", "x:y", "..\\z", "ok"});
  const EntryPaths paths = [&] {
    const PathRules rules{&Exact, &MadeUpFault, '/'};
    return EntryPaths(names, rules);
  }();
  EXPECT_EQ(Decide(names, {}, PathRules{&Exact, &MadeUpFault, '/'}).fates,
            (std::vector<Fate>{kUnsafe, kOwner, kUnsafe, kUnsafe, kOwner}));
  const std::vector<NameFault> faults{NameFault::kNamesDevice, NameFault::kNone, NameFault::kNamesStream,
                                      NameFault::kLeavesFolder, NameFault::kNone};
  for (uint32_t i = 0; i < names.count(); ++i) {
    EXPECT_EQ(paths.fault(i), faults[i]) << names.stored(i);
    EXPECT_EQ(paths.fate(i), faults[i] == NameFault::kNone ? kOwner : kUnsafe) << names.stored(i);
  }
  // Under rules where only ".." leads out, the same names are plain.
  EXPECT_EQ(Decide(names).fates, (std::vector<Fate>{kOwner, kOwner, kOwner, kUnsafe, kOwner}));
  EXPECT_EQ(CheckName("ok", "a\\dev", PathRules{&Exact, &MadeUpFault, '/'}), NameFault::kNamesDevice);
}

TEST(EntryPathsTest, OwnersAndLookupsFollowTheSameRule) {
  const ListedNames names({"a\\b.txt", "a\\.\\b.txt", "..\\c", "a\\c"});
  const EntryPaths paths(names, kExact);
  EXPECT_EQ(paths.OwnerOf(0), 1u);
  EXPECT_EQ(paths.OwnerOf(1), 1u);
  EXPECT_FALSE(paths.OwnerOf(2));
  const std::optional<uint32_t> a = paths.ChildFolder(0, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(paths.FileIn(*a, "b.txt"), 1u);
  EXPECT_EQ(paths.FileIn(*a, "c"), 3u);
  EXPECT_FALSE(paths.FileIn(*a, "B.TXT"));
  EXPECT_FALSE(paths.ChildFolder(0, "b"));
}

TEST(EntryPathsTest, ManyNamesAndDeepNamesTakeMemoryInProportion) {
  // Thousands of folders each with a file, and one name of thousands of
  // levels: planned without recursion, every folder once.
  std::vector<std::string> list;
  for (int i = 0; i < 5000; ++i) list.push_back("f" + std::to_string(i) + "\\x");
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "a\\";
  list.push_back(deep + "leaf");
  const ListedNames names(list);
  const EntryPaths paths(names, kExact);
  EXPECT_EQ(paths.files().size(), 5001u);
  EXPECT_EQ(paths.folders().size(), 1u + 5000u + 20000u);
  EXPECT_EQ(paths.FilePath(paths.files().back()).size(), deep.size() + 4);
}

// Names that an attacker computes against the standard library's fixed
// string hash, as the plan once used it: a table of 262,144 slots for
// 100,000 names, each name's home slot taken from the high half of the
// hash times a constant. Every name kept has its home among the first
// 4,096 slots, so that all of them would make one crowd there.
std::vector<std::string> NamesCrowdingTheFixedHash(size_t count) {
  constexpr uint64_t kSlots = 262144;
  constexpr uint64_t kCrowd = 4096;
  std::vector<std::string> names;
  for (uint64_t i = 0; names.size() < count; ++i) {
    std::string name = "crowd" + std::to_string(i);
    const uint64_t hash = std::hash<std::string_view>{}(name);
    if (((hash * 0x9E3779B97F4A7C15ull) >> 32) % kSlots < kCrowd) names.push_back(std::move(name));
  }
  return names;
}

// The work of the plan on names: each level's key that it takes, to hash
// the level or to compare it with another.
uint64_t keysTaken = 0;
std::string_view CountedExact(std::string_view level, std::string&) {
  ++keysTaken;
  return level;
}
constexpr PathRules kCounted{&CountedExact, &PathRules::ParentLevelOnly, '/'};

uint64_t KeysTakenToPlan(const std::vector<std::string>& list) {
  const ListedNames names(list);
  keysTaken = 0;
  const EntryPaths paths(names, kCounted);
  EXPECT_EQ(paths.files().size(), list.size());
  return keysTaken;
}

TEST(EntryPathsTest, NamesChosenAgainstAFixedHashCostNoMoreThanOrdinaryNames) {
  constexpr size_t kCount = 100000;
  const std::vector<std::string> crowding = NamesCrowdingTheFixedHash(kCount);
  std::vector<std::string> ordinary;
  for (size_t i = 0; i < kCount; ++i) ordinary.push_back("plain" + std::to_string(i * 7919));
  const uint64_t ordinaryWork = KeysTakenToPlan(ordinary);
  const uint64_t crowdingWork = KeysTakenToPlan(crowding);
  // A few keys a name (hashed, compared with the odd neighbour, looked up
  // once more as a folder); walking a crowd of 100,000 would take
  // billions.
  EXPECT_LE(ordinaryWork, kCount * 8);
  EXPECT_LE(crowdingWork, ordinaryWork * 3 / 2);
}

}  // namespace
}  // namespace btdx::format
