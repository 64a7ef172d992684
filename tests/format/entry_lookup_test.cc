#include "format/entry_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/listed_names.h"

namespace btdx::format {
namespace {

using testing::ListedNames;
using Kind = LookupStep::Kind;

// What a lookup tells, one step a line.
struct Told {
  Kind kind;
  size_t asked;
  uint32_t entry;
  std::string reason;
  bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Told& told) {
  return out << "{kind " << static_cast<int>(told.kind) << ", asked " << told.asked << ", entry " << told.entry
             << ", \"" << told.reason << "\"}";
}

std::vector<Told> LookUp(const std::vector<std::string>& stored, const std::vector<std::string>& asked,
                         size_t stopAfter = SIZE_MAX) {
  const ListedNames names(stored);
  const EntryPaths paths(names, kExactPathRules);
  std::vector<Told> told;
  LookUpEntries(names, paths, asked, [&](const LookupStep& step) {
    told.push_back({step.kind, step.asked, step.entry, step.reason});
    return told.size() < stopAfter;
  });
  return told;
}

TEST(EntryLookupTest, EachAskedNameLeadsToTheEntryExtractWouldLeaveThere) {
  const std::string unsafe = "unsafe name: it leads out of the folder";
  const std::string inTheWay = "other entries need a folder at its path";
  const struct {
    const char* title;
    std::vector<std::string> stored;
    std::vector<std::string> asked;
    std::vector<Told> told;
  } cases[] = {
      {"exact, any separator",
       {"readme.txt", "docs\\guide.txt"},
       {"docs/guide.txt", "docs\\.\\guide.txt"},
       {{Kind::kEntry, 0, 1, ""}, {Kind::kEntry, 1, 1, ""}}},
      {"an exact match wins over a later one in another case",
       {"Guide.txt", "GUIDE.TXT"},
       {"Guide.txt", "guide.txt"},
       {{Kind::kEntry, 0, 0, ""}, {Kind::kEntry, 1, 1, ""}}},
      {"a superseded entry leads to its path's owner", {"a", ".\\a", "b"}, {"a"}, {{Kind::kEntry, 0, 1, ""}}},
      {"unsafe and in the way",
       {"..\\x", "f", "f\\g"},
       {"../x", "f"},
       {{Kind::kRefused, 0, 0, unsafe}, {Kind::kRefused, 1, 1, inTheWay}}},
      {"folders and nothing",
       {"docs\\guide.txt"},
       {"DOCS", "docs/", "nothing", "doc"},
       {{Kind::kFolder, 0, 0, ""}, {Kind::kFolder, 1, 0, ""}, {Kind::kNotFound, 2, 0, ""}, {Kind::kNotFound, 3, 0, ""}}},
      {"a wildcard picks each path once, in record order",
       {"b.txt", "a.txt", "B.TXT", "c.bin", "..\\d.txt"},
       {"*.txt", "*.exe"},
       {{Kind::kEntry, 0, 0, ""}, {Kind::kEntry, 0, 1, ""}, {Kind::kEntry, 0, 2, ""},
        {Kind::kRefused, 0, 4, "unsafe name: it leads out of the folder"}, {Kind::kNoMatch, 1, 0, ""}}},
      {"a later record of a wildcard's path is written in its stead",
       {"a.txt", "b", "a.txt"},
       {"*.txt"},
       {{Kind::kEntry, 0, 2, ""}}},
      {"an entry's own name is no wildcard", {"[x]", "x"}, {"[x]"}, {{Kind::kEntry, 0, 0, ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(LookUp(c.stored, c.asked), c.told) << c.title;
}

TEST(EntryLookupTest, ItStopsWhenTheCallerSaysSo) {
  EXPECT_EQ(LookUp({"a", "b", "c"}, {"*", "a"}, 2),
            (std::vector<Told>{{Kind::kEntry, 0, 0, ""}, {Kind::kEntry, 0, 1, ""}}));
  EXPECT_EQ(LookUp({"a"}, {"x", "y", "a"}, 1), (std::vector<Told>{{Kind::kNotFound, 0, 0, ""}}));
}

TEST(EntryLookupTest, FindingAndFoldersFollowThePathsForm) {
  const ListedNames names({"Docs\\Guide.txt", "docs\\guide.TXT", "x\\.\\y"});
  const std::vector<std::string> asked{"docs/guide.txt", "Docs\\Guide.txt", "X/Y", "x", "z"};
  EXPECT_EQ(FindEntries(names, asked),
            (std::vector<std::optional<uint32_t>>{1u, 0u, 2u, std::nullopt, std::nullopt}));
  EXPECT_TRUE(NamesAFolder(names, "DOCS"));
  EXPECT_TRUE(NamesAFolder(names, ".\\x\\"));
  EXPECT_FALSE(NamesAFolder(names, "Doc"));
  EXPECT_FALSE(NamesAFolder(names, "."));
  EXPECT_FALSE(NamesAFolder(names, "docs/guide.txt"));
}

}  // namespace
}  // namespace btdx::format
