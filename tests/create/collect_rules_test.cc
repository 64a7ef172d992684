// Which names create takes in, by the same rules as the readers that will
// write them out: the path rules handed in, and the one "same name".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "create/plan.h"
#include "support/fake_input_tree.h"

namespace btdx::create {
namespace {

using testing::FakeInputTree;

struct Told final : Observer {
  std::vector<std::string> refused;
  void EntryStored(const PlanEntry&, uint32_t) override {}
  void FileRefused(const std::string& path, const std::string& reason) override {
    refused.push_back(path + ": " + reason);
  }
  void PassedOver(const std::string&, const std::string&) override {}
  bool ShouldStop() override { return false; }
};

std::optional<std::string> AsIs(std::string_view level) { return std::string(level); }

// As a system that reads a level named "aux" as a device.
format::NameFault AuxIsADevice(std::string_view level) {
  return level == "aux" ? format::NameFault::kNamesDevice : format::PathRules::ParentLevelOnly(level);
}

struct Collected {
  std::vector<std::string> stored;
  std::vector<std::string> refused;
};

// A tree of the files at `paths`, each holding its own path.
Collected Collect(const std::vector<std::string>& paths, const format::PathRules& rules) {
  FakeInputTree tree;
  for (const std::string& path : paths) tree.AddText(path, path);
  CollectOptions options;
  options.encode = AsIs;
  options.pathRules = rules;
  Told told;
  const FileList files = CollectFiles({"."}, tree, options, told);
  Collected collected;
  for (const PlanEntry& entry : files.files) collected.stored.emplace_back(entry.storedName);
  collected.refused = told.refused;
  return collected;
}

TEST(CollectRulesTest, NamesTheReadersWouldRefuseAreRefusedByTheRulesHandedIn) {
  const std::vector<std::string> paths{"aux/a.txt", "b.txt", "CON.txt"};
  const Collected plain = Collect(paths, format::kExactPathRules);
  EXPECT_EQ(plain.stored, (std::vector<std::string>{"CON.txt", "aux\\a.txt", "b.txt"}));
  EXPECT_TRUE(plain.refused.empty());
  const Collected strict = Collect(paths, {&format::PathRules::ExactLevel, &AuxIsADevice, '/'});
  EXPECT_EQ(strict.stored, (std::vector<std::string>{"CON.txt", "b.txt"}));
  EXPECT_EQ(strict.refused, std::vector<std::string>{
                                "aux/a.txt: readers would refuse its stored name: a level names a device of the system"});
}

TEST(CollectRulesTest, TwoFilesOfTheSameNameWithoutRegardToCaseAreOneTooMany) {
  const Collected collected = Collect({"Docs/Read.me", "docs/READ.ME", "docs/other"}, format::kExactPathRules);
  ASSERT_EQ(collected.stored.size(), 2u);
  ASSERT_EQ(collected.refused.size(), 1u);
  EXPECT_NE(collected.refused[0].find("without regard to case"), std::string::npos) << collected.refused[0];
}

}  // namespace
}  // namespace btdx::create
