#include "format/name_pattern.h"

#include <algorithm>

#include "format/name_rules.h"
#include "platform/text/utf8_sequence.h"

namespace btdx::format {
namespace {

// A byte that is not part of valid UTF-8 stands for itself, apart from every
// character.
constexpr char32_t kLoneByte = 0x110000;

// The characters of `text`, with "\" read as "/" and ASCII letters lowered.
std::vector<char32_t> Characters(std::string_view text) {
  std::vector<char32_t> characters;
  characters.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t value = 0;
    const size_t length = platform::Utf8SequenceAt(text.substr(i), value);
    if (length == 0) {
      characters.push_back(kLoneByte + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (value == '\\') value = '/';
    if (value < 0x80) value = static_cast<unsigned char>(LowerAscii(static_cast<char>(value)));
    characters.push_back(value);
    i += length;
  }
  return characters;
}

}  // namespace

NamePattern::NamePattern(std::string_view text) : text_(text) {
  const std::vector<char32_t> pattern = Characters(text);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char32_t c = pattern[i];
    if (c == '*') {
      if (tokens_.empty() || tokens_.back().kind != Token::Kind::kAnyRun) {
        tokens_.push_back({Token::Kind::kAnyRun});
      }
    } else if (c == '?') {
      tokens_.push_back({Token::Kind::kAnyOne});
    } else if (c == '[') {
      // A set runs to the next "]" that is not its first member; without
      // one, the "[" is an ordinary character.
      size_t at = i + 1;
      Token set{Token::Kind::kSet};
      if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        set.negated = true;
        ++at;
      }
      const size_t membersStart = at;
      while (at < pattern.size() && (pattern[at] != ']' || at == membersStart)) {
        const char32_t first = pattern[at];
        if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
          set.ranges.push_back({first, pattern[at + 2]});
          at += 3;
        } else {
          set.ranges.push_back({first, first});
          ++at;
        }
      }
      if (at >= pattern.size()) {
        tokens_.push_back({Token::Kind::kCharacter, c});
        continue;
      }
      tokens_.push_back(std::move(set));
      i = at;
    } else {
      tokens_.push_back({Token::Kind::kCharacter, c});
    }
  }
}

bool NamePattern::MatchesAt(const Token& token, char32_t character) const {
  switch (token.kind) {
    case Token::Kind::kCharacter: return token.character == character;
    case Token::Kind::kAnyOne: return true;
    case Token::Kind::kAnyRun: return true;
    case Token::Kind::kSet: break;
  }
  // Pattern and name are both lowered, so "[A-Z]" takes every letter.
  const bool inside = std::any_of(token.ranges.begin(), token.ranges.end(), [&](const Range& r) {
    return character >= r.first && character <= r.last;
  });
  return inside != token.negated;
}

bool NamePattern::Matches(std::string_view name) const {
  const std::vector<char32_t> characters = Characters(name);
  // Greedy matching that goes back only to the last "*": each "*" need only
  // be retried from the place the previous attempt reached.
  size_t t = 0, c = 0;
  size_t starToken = tokens_.size(), starCharacter = 0;
  while (c < characters.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::kAnyRun) {
      starToken = t++;
      starCharacter = c;
    } else if (t < tokens_.size() && MatchesAt(tokens_[t], characters[c])) {
      ++t;
      ++c;
    } else if (starToken < tokens_.size()) {
      t = starToken + 1;
      c = ++starCharacter;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::kAnyRun) ++t;
  return t == tokens_.size();
}

}  // namespace btdx::format
