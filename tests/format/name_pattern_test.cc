#include "format/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace btdx::format {
namespace {

TEST(NamePatternTest, MatchesWholeNamesAsTheShellWouldAcrossLevels) {
  const struct {
    std::string pattern;
    std::string name;
    bool matches;
  } cases[] = {
      // Whole names only.
      {"a.txt", "a.txt", true},
      {"a.txt", "docs\\a.txt", false},
      {"a.txt", "a.txt.bak", false},
      {"", "", true},
      {"", "a", false},
      // "*" runs over separators; "?" is one character.
      {"*.txt", "docs\\guide\\intro.txt", true},
      {"docs*", "docs\\guide\\intro.txt", true},
      {"docs/*/intro.txt", "docs\\guide\\intro.txt", true},
      {"docs/*/intro.txt", "docs\\intro.txt", false},
      {"*", "", true},
      {"**a**", "xyzaq", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcd", false},
      {"a*bc", "abcbc", true},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"docs?guide", "docs\\guide", true},
      // "/" and "\" are one character, in the pattern and the name.
      {"docs\\guide.txt", "docs/guide.txt", true},
      {"docs/guide.txt", "docs\\guide.txt", true},
      {"docs[/]guide.txt", "docs\\guide.txt", true},
      // ASCII letters without regard to case, nothing more.
      {"README.TXT", "readme.txt", true},
      {"*.TXT", "Docs\\Guide.txt", true},
      {"\xc3\x89t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt", false},
      // Sets, ranges, negation; a "]" first is a member; an open "[" is itself.
      {"file[0-9].bin", "file7.bin", true},
      {"file[0-9].bin", "filex.bin", false},
      {"file[!0-9].bin", "filex.bin", true},
      {"file[^0-9].bin", "file7.bin", false},
      {"[A-C]*", "beta", true},
      {"[a-c]*", "Beta", true},
      {"[]x]", "]", true},
      {"[!]x]", "]", false},
      {"a[", "a[", true},
      {"a[b", "ab", false},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[a-]", "-", true},
      // A UTF-8 character is one "?"; a byte outside UTF-8 is one too.
      {"?.txt", "\xe4\xb8\xad.txt", true},
      {"?\\?.txt", "\xd6\xd0\\x.txt", false},
      {"??\\?.txt", "\xd6\xd0\\x.txt", true},
      {"\xd6\xd0*", "\xd6\xd0\\x.txt", true},
      {"[\xe4\xb8\xad\xe6\x96\x87].txt", "\xe6\x96\x87.txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamePattern(c.pattern).Matches(c.name), c.matches)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
  }
}

TEST(NamePatternTest, ManyStarsStayQuick) {
  // Backtracking that tries every split would take ages here.
  const std::string name(5000, 'a');
  EXPECT_FALSE(NamePattern("*a*a*a*a*a*a*a*a*a*a*b").Matches(name));
  EXPECT_TRUE(NamePattern("*a*a*a*a*a*a*a*a*a*a*").Matches(name));
}

}  // namespace
}  // namespace btdx::format
