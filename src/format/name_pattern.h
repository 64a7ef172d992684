// A shell wildcard that picks entries by their whole name: "*" any run of
// characters, separators included; "?" one character; "[...]" one of a set
// ("[!...]" or "[^...]" one outside it, "a-z" a range). Letters match
// without regard to ASCII case, "/" and "\" are the same character, and
// nothing escapes: "[*]" matches a star. Names are read as UTF-8 where they
// are valid, otherwise byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace btdx::format {

class NamePattern {
 public:
  explicit NamePattern(std::string_view text);

  bool Matches(std::string_view name) const;
  const std::string& text() const { return text_; }

 private:
  struct Range {
    char32_t first, last;
  };
  struct Token {
    enum class Kind { kCharacter, kAnyOne, kAnyRun, kSet } kind;
    char32_t character = 0;        // kCharacter
    bool negated = false;          // kSet
    std::vector<Range> ranges{};   // kSet
  };

  bool MatchesAt(const Token& token, char32_t character) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace btdx::format
