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

TEST(NameRulesTest, OnlyAsciiLettersAreLowered) {
  const struct {
    std::string text, lower;
  } cases[] = {
      {"GBK", "gbk"},
      {"Shift_JIS", "shift_jis"},
      {"AZaz@[`{09", "azaz@[`{09"},
      {"\xC3\x89T\xC9", "\xC3\x89t\xC9"},  // bytes past ASCII, UTF-8 or not, stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerAscii(c.text), c.lower) << c.text;
}

// One notion of the same name for every command: ASCII case and "/", "\"
// alike, every other byte as it is; the keys and the comparison agree.
TEST(NameRulesTest, SameNamesDifferOnlyInAsciiCaseAndSeparators) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Docs\\Guide.TXT", "docs/guide.txt", true},
      {"a/b\\c", "A\\B/C", true},
      {"a\\b", "a\\\\b", false},  // levels are not dropped: whole names compare
      {"a.txt", "a.txt ", false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},  // no folding past ASCII
      {"a", "ab", false},
      {"", "", true},
      {"[", "{", false},
      {"Z", "z", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameNameKey(c.a) == SameNameKey(c.b), c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(CompareSameName(c.a, c.b) == 0, c.same) << c.a << " ~ " << c.b;
    // The comparison orders as the keys do, bytes taken unsigned.
    const int byKeys = SameNameKey(c.a).compare(SameNameKey(c.b));
    EXPECT_EQ(CompareSameName(c.a, c.b) < 0, byKeys < 0) << c.a << " ~ " << c.b;
    EXPECT_EQ(CompareSameName(c.b, c.a) < 0, byKeys > 0) << c.a << " ~ " << c.b;
  }
  EXPECT_LT(CompareSameName("a", "\xC3"), 0);
  EXPECT_EQ(SameNameKey("Docs/Guide.TXT"), "docs\\guide.txt");
}

TEST(NameRulesTest, APathsFormDropsEmptyAndDotLevels) {
  const struct {
    std::string name;
    std::string exact, folded;
  } cases[] = {
      {"Docs\\Guide.TXT", "Docs/Guide.TXT", "docs/guide.txt"},
      {".\\a\\.\\\\B\\", "a/B", "a/b"},
      {"/A/", "A", "a"},
      {"..\\X", "../X", "../x"},
      {".", "", ""},
  };
  std::string form;
  for (const auto& c : cases) {
    PathForm(c.name, false, form);
    EXPECT_EQ(form, c.exact) << c.name;
    PathForm(c.name, true, form);
    EXPECT_EQ(form, c.folded) << c.name;
  }
}

// Under the rules of a tree that this program serves, only ".." leads out,
// names compare as their bytes and "/" joins them.
TEST(NameRulesTest, ExactRulesRefuseOnlyWhatLeadsOutOrNamesNothing) {
  const struct {
    std::string stored, output;
    NameFault fault;
  } cases[] = {
      {"a\\b.txt", "a\\b.txt", NameFault::kNone},
      {"CON.txt", "CON.txt", NameFault::kNone},
      {"a:b", "a:b", NameFault::kNone},
      {"a\\..\\b", "a\\..\\b", NameFault::kLeavesFolder},
      {"ok", "..\\out", NameFault::kLeavesFolder},  // the decoded form too
      {"\\.\\", "\\.\\", NameFault::kNamesNothing},
      {"..", "", NameFault::kLeavesFolder},  // the stored form's fault first
  };
  for (const auto& c : cases) EXPECT_EQ(CheckName(c.stored, c.output, kExactPathRules), c.fault) << c.stored;
  std::string scratch;
  EXPECT_EQ(kExactPathRules.levelKey("Ab", scratch), "Ab");
  EXPECT_EQ(kExactPathRules.separator, '/');
  EXPECT_EQ(UnsafeReason(NameFault::kLeavesFolder), "unsafe name: it leads out of the folder");
}

}  // namespace
}  // namespace btdx::format
