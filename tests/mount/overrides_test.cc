// Paths that sources of different name forms provide: each source's levels
// are keyed by the rules of its own form, and each level is shown in one
// spelling, so that a path whose levels come from two sources reads in one
// form throughout.
#include "mount/overrides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace btdx::mount {
namespace {

constexpr uint32_t kTop = SourceListing::kTopFolder;

// Latin-1 bytes as UTF-8: the stand-in for a system code page here.
std::string Utf8OfLatin1(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string_view KeyOfLatin1(std::string_view level, std::string& scratch) {
  scratch = Utf8OfLatin1(level);
  return scratch;
}

format::PathRules RulesOfForm(format::NameForm form) {
  format::PathRules rules;
  if (form == format::NameForm::kStoredBytes) rules.levelKey = &KeyOfLatin1;
  return rules;
}

std::string Spell(std::string_view level, format::NameForm form) {
  return form == format::NameForm::kStoredBytes ? Utf8OfLatin1(level) : std::string(level);
}

TEST(OverridesFormsTest, EachSourceIsKeyedAndSpelledInItsOwnForm) {
  // "Résumé/a.txt" and "café.txt" in Latin-1 bytes, then in UTF-8 with one more file.
  SourceListing stored;
  stored.form = format::NameForm::kStoredBytes;
  stored.items = {{kTop, "R\xe9sum\xe9", true, 0}, {kTop, "caf\xe9.txt", false, 0}, {0, "a.txt", false, 1}};
  SourceListing text;
  text.form = format::NameForm::kUtf8;
  text.items = {{kTop, "R\xc3\xa9sum\xc3\xa9", true, 0}, {kTop, "caf\xc3\xa9.txt", false, 0}, {0, "a.txt", false, 0},
                {0, "b.txt", false, 0}};

  const struct {
    const char* title;
    std::vector<SourceListing> sources;
    std::vector<std::string> paths;  // each with its two providers, the later shown
  } cases[] = {
      {"stored bytes first", {stored, text}, {"R\xc3\xa9sum\xc3\xa9/a.txt", "caf\xc3\xa9.txt"}},
      {"text first", {text, stored}, {"R\xc3\xa9sum\xc3\xa9/a.txt", "caf\xc3\xa9.txt"}},
  };
  for (const auto& c : cases) {
    const std::vector<Override> found = FindOverrides(c.sources, &RulesOfForm, &Spell);
    std::vector<std::string> paths;
    for (const Override& one : found) {
      paths.push_back(one.path);
      ASSERT_EQ(one.providers.size(), 2u) << c.title << ": " << one.path;
      EXPECT_EQ(one.providers[0].source, 0u) << c.title;
      EXPECT_EQ(one.providers[1].source, 1u) << c.title;
      EXPECT_EQ(one.shown, 1u) << c.title;
    }
    EXPECT_EQ(paths, c.paths) << c.title;
  }

  // Under one set of rules for every form, the forms do not meet, and each
  // level is shown as its source names it.
  const std::vector<Override> apart = FindOverrides({stored, text}, format::PathRules{});
  EXPECT_TRUE(apart.empty());
  SourceListing twice = stored;
  const std::vector<Override> same = FindOverrides({stored, twice}, format::PathRules{});
  ASSERT_EQ(same.size(), 2u);
  EXPECT_EQ(same[0].path, "R\xe9sum\xe9/a.txt");
  EXPECT_EQ(same[1].path, "caf\xe9.txt");
}

}  // namespace
}  // namespace btdx::mount
