// A rewrite's plan: the old archive without the entries removed, each kept
// entry replaced in its record by the file of its name, the other files
// after the last record, as a deletion and then an update give it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "create/plan.h"
#include "format/archive.h"
#include "support/archive_writer.h"
#include "support/fake_input_tree.h"
#include "support/temp_folder.h"

namespace btdx::create {
namespace {

using testing::FakeInputTree;
using testing::TempFolder;

struct NoNews final : Observer {};

// One planned entry as the test writes it: its stored name, and "carried
// N", "replaces N" or "new" for where its data comes from.
std::string Shown(const PlanEntry& entry) {
  const std::string from = entry.carried      ? "carried " + std::to_string(*entry.oldRecord)
                           : entry.oldRecord ? "replaces " + std::to_string(*entry.oldRecord)
                                             : "new";
  return std::string(entry.storedName) + " " + from;
}

TEST(PlanRewriteTest, KeptEntriesTakeTheirFilesAndRemovedOnesLeaveTheNameToANewEntry) {
  TempFolder folder;
  testing::ArchiveWriter({{"Docs\\A.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}).WriteTo(folder / "old.arc");
  Result<format::Archive> old = format::Archive::Open(folder / "old.arc");
  ASSERT_TRUE(old.ok());
  const struct {
    const char* title;
    std::set<std::string> removed;
    std::vector<std::string> files;
    std::vector<std::string> planned;
  } cases[] = {
      {"nothing removed nor added", {}, {}, {"Docs\\A.txt carried 0", "b.txt carried 1", "c.txt carried 2"}},
      {"a file of a kept name, in another case, and a new one",
       {},
       {"docs/a.txt", "d.txt"},
       {"Docs\\A.txt replaces 0", "b.txt carried 1", "c.txt carried 2", "d.txt new"}},
      {"removed", {"b.txt"}, {}, {"Docs\\A.txt carried 0", "c.txt carried 2"}},
      {"a file of a removed name comes after the records",
       {"b.txt"},
       {"b.txt", "c.txt"},
       {"Docs\\A.txt carried 0", "c.txt replaces 2", "b.txt new"}},
      {"everything removed, files added", {"Docs\\A.txt", "b.txt", "c.txt"}, {"e.txt"}, {"e.txt new"}},
  };
  for (const auto& c : cases) {
    FakeInputTree tree;
    for (const std::string& path : c.files) tree.AddText(path, "new " + path);
    CollectOptions options;
    options.encode = [](std::string_view level) { return std::optional<std::string>(level); };
    NoNews news;
    FileList files = CollectFiles(c.files, tree, options, news);
    ASSERT_FALSE(files.refused) << c.title;
    std::vector<std::string> asked;
    const Result<Plan> plan = PlanRewrite(
        old.value(),
        [&](const format::Entry& entry) {
          asked.emplace_back(entry.name);
          return c.removed.contains(std::string(entry.name));
        },
        std::move(files));
    ASSERT_TRUE(plan.ok()) << c.title << ": " << plan.error().message;
    std::vector<std::string> planned;
    for (const PlanEntry& entry : plan->entries) planned.push_back(Shown(entry));
    EXPECT_EQ(planned, c.planned) << c.title;
    EXPECT_EQ(plan->version, old->version()) << c.title;
    // Each entry asked once, in record order.
    EXPECT_EQ(asked, (std::vector<std::string>{"Docs\\A.txt", "b.txt", "c.txt"})) << c.title;
  }
}

}  // namespace
}  // namespace btdx::create
