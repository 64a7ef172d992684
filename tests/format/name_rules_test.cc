/*
 * Checks that NameLevels splits a name at either separator, keeps the levels in order, and gives
 * none for a name that is empty or made of separators only.
 */
#include "format/name_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace btdx::format {
namespace {

TEST(NameRulesTest, LevelsSplitAtBothSeparatorsAndDropEmptyOnes) {
  const struct {
    std::string name;
    std::vector<std::string_view> levels;
  } cases[] = {
      {"a.txt", {"a.txt"}},
      {"docs\\guide.txt", {"docs", "guide.txt"}},
      {"docs/guide\\intro.txt", {"docs", "guide", "intro.txt"}},
      {"\\\\a\\\\b\\", {"a", "b"}},
      {"", {}},
      {"\\/\\", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(NameLevels(c.name), c.levels) << c.name;
}

}  // namespace
}  // namespace btdx::format
