/*
 * Checks the planning step of an extraction, which settles from names alone which entries are
 * written and where, so no archive or folder is needed. Plan() turns plain strings into entries,
 * runs PlanExtraction and flattens the result into lists of paths that a test can compare whole.
 * Tests that look at folder indexes and user counts, or at a decoded name unlike the stored one,
 * call PlanExtraction themselves. The rules for comparing names are passed in, so both kinds of
 * system are tested wherever this runs.
 */
#include "cli/extract_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace btdx::cli {
namespace {

// Appends to the key and keeps what it already holds, as Folded does too.
void Exact(std::string& key, std::string_view level) { key += level; }

// As a system whose names ignore ASCII case would compare them.
void Folded(std::string& key, std::string_view level) {
  // Bytes outside A to Z, those of UTF-8 letters included, pass unchanged. Only the key is folded:
  // the paths of the plan keep their spelling.
  for (char c : level) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

constexpr PathRules kExact{&Exact, '/'};

struct Planned {
  // One for each entry in archive order, written or not, so it can be longer than the list of
  // written paths.
  std::vector<EntryFate> fates;
  std::vector<std::string> written;  // path of each task, in order
  std::vector<std::string> folders;  // path of each folder but the output folder
  std::vector<std::string> unmatched;
};

Planned Plan(const std::vector<std::string>& names, const std::vector<std::string>& patterns = {},
             const PathRules& rules = kExact) {
  std::vector<NamedEntry> entries;
  // The stored and the decoded form are the same here; the last test covers forms that differ.
  for (const std::string& name : names) entries.push_back({name, name});
  const std::vector<NamePattern> compiled(patterns.begin(), patterns.end());
  const ExtractPlan plan = PlanExtraction(entries, compiled, rules);
  Planned planned{plan.fates, {}, {}, plan.unmatchedPatterns};
  for (const ExtractPlan::Task& task : plan.tasks) {
    planned.written.push_back(plan.PathOf(task, rules.separator));
  }
  // Index 0 is the output folder itself, so the list starts at 1.
  for (size_t i = 1; i < plan.folders.size(); ++i) planned.folders.push_back(plan.folders[i].path);
  return planned;
}

constexpr EntryFate kWrite = EntryFate::kWrite;
constexpr EntryFate kSuperseded = EntryFate::kSuperseded;
constexpr EntryFate kUnsafe = EntryFate::kUnsafe;
constexpr EntryFate kNotPicked = EntryFate::kNotPicked;
constexpr EntryFate kFolderInTheWay = EntryFate::kFolderInTheWay;

// Fates line up with names by index. In the spelling case, leading, doubled and trailing
// separators and "." levels drop out, so all four names mean a/b.txt and only the last is written.
// In the folder case, "a" gives way to a later entry and "c" to an earlier one.
TEST(ExtractPlanTest, DecidesEachEntrysFateBeforeAnythingIsWritten) {
  const struct {
    const char* title;
    std::vector<std::string> names;
    std::vector<EntryFate> fates;
    std::vector<std::string> written;
  } cases[] = {
      {"every entry by default", {"a.txt", "docs\\b.txt"}, {kWrite, kWrite}, {"a.txt", "docs/b.txt"}},
      {"the later record wins",
       {"same.txt", "other.txt", "same.txt"},
       {kSuperseded, kWrite, kWrite},
       {"other.txt", "same.txt"}},
      {"the same path however it is spelt",
       {"a\\b.txt", "a/b.txt", "\\a\\\\b.txt\\", "a\\.\\b.txt"},
       {kSuperseded, kSuperseded, kSuperseded, kWrite},
       {"a/b.txt"}},
      {"unsafe names are refused and supersede nothing",
       {"x.txt", "..\\x.txt", "a\\..\\x.txt", "", "\\", ".", ".\\."},
       {kWrite, kUnsafe, kUnsafe, kUnsafe, kUnsafe, kUnsafe, kUnsafe},
       {"x.txt"}},
      {"a file cannot stand where other entries need a folder, in either order",
       {"a", "a\\b.txt", "c\\d.txt", "c"},
       {kFolderInTheWay, kWrite, kWrite, kFolderInTheWay},
       {"a/b.txt", "c/d.txt"}},
  };
  for (const auto& c : cases) {
    const Planned planned = Plan(c.names);
    EXPECT_EQ(planned.fates, c.fates) << c.title;
    EXPECT_EQ(planned.written, c.written) << c.title;
  }
}

TEST(ExtractPlanTest, PatternsPickEntriesAndThoseThatPickNothingAreNamed) {
  const std::vector<std::string> names = {"docs\\guide.txt", "docs\\img\\a.png", "readme.TXT"};
  const Planned planned = Plan(names, {"*.txt", "*.gif", "docs/img/*"});
  EXPECT_EQ(planned.fates, (std::vector<EntryFate>{kWrite, kWrite, kWrite}));
  EXPECT_EQ(planned.unmatched, std::vector<std::string>{"*.gif"});

  const Planned some = Plan(names, {"readme.txt"});
  EXPECT_EQ(some.fates, (std::vector<EntryFate>{kNotPicked, kNotPicked, kWrite}));
  EXPECT_TRUE(some.unmatched.empty());
  // An entry not picked supersedes nothing.
  const Planned picked = Plan({"a.txt", ".\\a.txt"}, {"a.txt"});
  // Both names lead to a.txt, yet the pattern misses ".\a.txt": it is matched against the name as
  // spelt, not the tidied path.
  EXPECT_EQ(picked.fates, (std::vector<EntryFate>{kWrite, kNotPicked}));
  EXPECT_EQ(picked.written, std::vector<std::string>{"a.txt"});
}

TEST(ExtractPlanTest, EachFolderOnceParentsFirstCountingItsUsers) {
  std::vector<NamedEntry> entries;
  const std::vector<std::string> names = {"d\\e\\1", "d\\2", "d\\e\\3", "f\\4", "5"};
  for (const std::string& name : names) entries.push_back({name, name});
  const ExtractPlan plan = PlanExtraction(entries, {}, kExact);
  // The output folder, d, d/e and f. The indexes below rely on this count, hence the assertion.
  ASSERT_EQ(plan.folders.size(), 4u);
  EXPECT_EQ(plan.folders[1].path, "d");
  EXPECT_EQ(plan.folders[2].path, "d/e");
  EXPECT_EQ(plan.folders[3].path, "f");
  // A parent is given by its index in the same list, and stands before its children.
  EXPECT_EQ(plan.folders[2].parent, 1u);
  // The output folder: "d", "f" and "5"; "d": "e" and "2"; "d/e": "1" and "3".
  EXPECT_EQ(plan.folders[0].users, 3u);
  EXPECT_EQ(plan.folders[1].users, 2u);
  EXPECT_EQ(plan.folders[2].users, 2u);
  EXPECT_EQ(plan.folders[3].users, 1u);
  ASSERT_EQ(plan.tasks.size(), 5u);
  // Tasks keep the order of the entries, and each holds a folder index and a leaf instead of a
  // full path.
  EXPECT_EQ(plan.tasks[0].folder, 2u);
  EXPECT_EQ(plan.tasks[0].leaf, "1");
  EXPECT_EQ(plan.tasks[4].folder, 0u);
}

TEST(ExtractPlanTest, NamesTheSystemTakesForOneAreOnePath) {
  const std::vector<std::string> names = {"Docs\\A.txt", "docs\\a.TXT", "DOCS\\b.txt"};
  const Planned folded = Plan(names, {}, {&Folded, '\\'});
  // Folded, the first two names share one key, so the later wins; b.txt has its own.
  EXPECT_EQ(folded.fates, (std::vector<EntryFate>{kSuperseded, kWrite, kWrite}));
  // A folder keeps the spelling of the first entry written into it.
  EXPECT_EQ(folded.folders, std::vector<std::string>{"docs"});
  // Docs belonged only to the superseded entry, so it does not set the spelling, and the DOCS
  // entry goes into docs.
  EXPECT_EQ(folded.written, (std::vector<std::string>{"docs\\a.TXT", "docs\\b.txt"}));

  const Planned exact = Plan(names);
  EXPECT_EQ(exact.fates, (std::vector<EntryFate>{kWrite, kWrite, kWrite}));
  EXPECT_EQ(exact.folders, (std::vector<std::string>{"Docs", "docs", "DOCS"}));
}

TEST(ExtractPlanTest, DecodedNamesAreWrittenAndBothFormsMustBeSafe) {
  // Each pair is the stored name, then the decoded one.
  const std::vector<NamedEntry> entries = {
      {"\xd6\xd0\\a.txt", "\xe4\xb8\xad/a.txt"},
      {"ok.txt", "..\\ok.txt"},  // safe as stored, not as it would be written
      {"..\\x", "x"},
  };
  const ExtractPlan plan = PlanExtraction(entries, {}, kExact);
  // The third entry is the reverse of the second: its decoded form is harmless, but the stored one
  // leads out of the folder.
  EXPECT_EQ(plan.fates, (std::vector<EntryFate>{kWrite, kUnsafe, kUnsafe}));
  ASSERT_EQ(plan.tasks.size(), 1u);
  EXPECT_EQ(plan.PathOf(plan.tasks[0], '/'), "\xe4\xb8\xad/a.txt");
}

}  // namespace
}  // namespace btdx::cli
