#include "format/name_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format/entry_paths.h"
#include "support/listed_names.h"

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

// The last level, found from the end where every byte is a character, is
// the last that the levels meet from the front: random names of letters,
// dots and both separators.
TEST(NameRulesTest, TheLeafIsTheLastLevel) {
  std::mt19937 random(7);
  const std::string alphabet = "ab.\\/";
  for (int round = 0; round < 20000; ++round) {
    std::string name(random() % 10, ' ');
    for (char& c : name) c = alphabet[random() % alphabet.size()];
    std::string_view last;
    ForEachPathLevel(name, [&](std::string_view level) {
      last = level;
      return true;
    });
    const std::string_view leaf = LeafOf(name, kExactPathRules);
    ASSERT_EQ(leaf, last) << name;
    // A view into the name itself, where the level stands.
    if (!leaf.empty()) {
      ASSERT_EQ(leaf.data(), last.data()) << name;
    }
  }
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

// As the Chinese code page (936) reads its bytes: 0x81 to 0xFE lead a
// character of two bytes whose second is 0x40 to 0xFE but 0x7F, so 0x5C
// ("\") may be one and 0x2F ("/") never is.
size_t ChineseCharacterBytes(std::string_view text) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  if (text.size() < 2 || byte(0) < 0x81 || byte(0) == 0xFF) return 1;
  return byte(1) >= 0x40 && byte(1) != 0x7F && byte(1) != 0xFF ? 2 : 1;
}

constexpr PathRules kChineseRules{&PathRules::ExactLevel, &PathRules::ParentLevelOnly, '\\',
                                  &ChineseCharacterBytes};

// 昞 is 95 5C and 盶 B1 5C: their second bytes are those of "\".
TEST(NameRulesTest, UnderADoubleByteCodePageOnlyWholeCharactersSeparate) {
  const struct {
    const char* title;
    std::string name;
    std::vector<std::string_view> levels;
  } cases[] = {
      {"two characters ending in 0x5C are one level", "\x95\x5c\xb1\x5c.txt", {"\x95\x5c\xb1\x5c.txt"}},
      {"a separator after a whole character separates", "\x95\x5c\\\xb1\x5c.txt",
       {"\x95\x5c", "\xb1\x5c.txt"}},
      {"mixed with ASCII, at any depth", "a\xb1\x5c\\\x95\x5c/b.txt", {"a\xb1\x5c", "\x95\x5c", "b.txt"}},
      {"a second byte of 0x80 or above leads nothing", "\xb1\x95\\x", {"\xb1\x95", "x"}},
      {"0x2F is no second byte: it separates", "\x95/x", {"\x95", "x"}},
      {"ASCII levels around a character", "Read\\Me\x95\x5c.TXT\\", {"Read", "Me\x95\x5c.TXT"}},
      {"a name ending in a lead byte", "docs\\b\x95", {"docs", "b\x95"}},
      {"a lead byte alone as the last level", "docs\\\x95", {"docs", "\x95"}},
      {"0x80 is a character of its own", "\x80\\a", {"\x80", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameLevels(c.name, kChineseRules), c.levels) << c.title;
    EXPECT_EQ(LeafOf(c.name, kChineseRules), c.levels.back()) << c.title;
  }
  // Rules that read every byte alone split as the stored name's bytes say.
  EXPECT_EQ(NameLevels("\x95\x5c\xb1\x5c.txt", kExactPathRules),
            (std::vector<std::string_view>{"\x95", "\xb1", ".txt"}));
  // A level is judged as the system reads it: 昞.. is a name, not "..".
  EXPECT_EQ(FaultOf("\x95\\..\\x.txt", kChineseRules), NameFault::kNone);
  EXPECT_EQ(FaultOf("\x95/..\\x.txt", kChineseRules), NameFault::kLeavesFolder);
  EXPECT_EQ(FaultOf("\x95\\..\\x.txt", kExactPathRules), NameFault::kLeavesFolder);
}

// The tree of an archive under those rules: folders and files where whole
// characters separate, each spelt with its second bytes.
TEST(NameRulesTest, TheTreeOfDoubleByteNamesHasOnlyTheirTrueFolders) {
  const testing::ListedNames names(std::vector<std::string>{
      "\x95\x5c\xb1\x5c.txt", "\x95\x5c\\\xb1\x5c.txt", "a\xb1\x5c\\\x95\x5c\\b.txt", "\x95\x5c\\c"});
  const EntryPaths paths(names, kChineseRules);
  std::vector<std::string> files, folders;
  for (const EntryPaths::File& file : paths.files()) files.push_back(paths.FilePath(file));
  for (uint32_t f = 1; f < paths.folders().size(); ++f) folders.push_back(paths.FolderPath(f));
  EXPECT_EQ(files, (std::vector<std::string>{"\x95\x5c\xb1\x5c.txt", "\x95\x5c\\\xb1\x5c.txt",
                                             "a\xb1\x5c\\\x95\x5c\\b.txt", "\x95\x5c\\c"}));
  EXPECT_EQ(folders, (std::vector<std::string>{"\x95\x5c", "a\xb1\x5c", "a\xb1\x5c\\\x95\x5c"}));
  for (uint32_t entry = 0; entry < names.count(); ++entry) {
    EXPECT_EQ(paths.fate(entry), EntryPaths::Fate::kOwner) << entry;
  }
  EXPECT_EQ(paths.ChildFolder(0, "\x95"), std::nullopt);
  EXPECT_EQ(paths.FileIn(0, "\x95\x5c\xb1\x5c.txt"), std::optional<uint32_t>(0));
}

}  // namespace
}  // namespace btdx::format
