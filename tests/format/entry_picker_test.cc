#include "format/entry_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace btdx::format {
namespace {

TEST(EntryPickerTest, PicksWhatAnyPatternMatchesAndTellsThePatternsThatMatchedNothing) {
  const std::vector<std::string> names{"readme.txt", "docs\\guide.txt", "docs\\notes\\todo.txt", "data\\numbers.bin"};
  const struct {
    const char* title;
    std::vector<std::string> patterns;
    std::vector<bool> picked;
    std::vector<std::string> unmatched;
  } cases[] = {
      {"one pattern", {"docs/*"}, {false, true, true, false}, {}},
      {"case and separators", {"*.TXT", "DATA/*.bin"}, {true, true, true, true}, {}},
      // Every pattern that matches counts as used, not only the first.
      {"two patterns on one name", {"*.txt", "readme*"}, {true, true, true, false}, {}},
      {"some match nothing", {"none", "readme.txt", "*.exe"}, {true, false, false, false}, {"none", "*.exe"}},
      {"none at all", {"x"}, {false, false, false, false}, {"x"}},
  };
  for (const auto& c : cases) {
    EntryPicker picker(c.patterns);
    EXPECT_FALSE(picker.empty()) << c.title;
    std::vector<bool> picked;
    for (const std::string& name : names) picked.push_back(picker.Picks(name));
    EXPECT_EQ(picked, c.picked) << c.title;
    EXPECT_EQ(picker.Unmatched(), c.unmatched) << c.title;
  }
}

TEST(EntryPickerTest, WithoutPatternsItPicksNothingAndMissesNothing) {
  EntryPicker picker(std::vector<std::string>{});
  EXPECT_TRUE(picker.empty());
  EXPECT_FALSE(picker.Picks("a"));
  EXPECT_TRUE(picker.Unmatched().empty());
  // Made from patterns already parsed, the same.
  const std::vector<NamePattern> parsed{NamePattern("a*"), NamePattern("b")};
  EntryPicker fromParsed{std::span<const NamePattern>(parsed)};
  EXPECT_TRUE(fromParsed.Picks("abc"));
  EXPECT_EQ(fromParsed.Unmatched(), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace btdx::format
