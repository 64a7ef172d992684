#include "cli/name_pattern.h"

#include <algorithm>

namespace btdx::cli {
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
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3
                                       : (lead >> 3) == 0x1e ? 4 : 0;
    char32_t value = length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xc0) == 0x80;
      value = (value << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && (length == 1 || (value >= kSmallest[length] && value <= 0x10ffff &&
                                      (value < 0xd800 || value > 0xdfff)));
    if (!valid) {
      characters.push_back(kLoneByte + lead);
      ++i;
      continue;
    }
    if (length == 1) value = lead;
    if (value == '\\') value = '/';
    if (value >= 'A' && value <= 'Z') value += 'a' - 'A';
    characters.push_back(value);
    i += static_cast<size_t>(length);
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

}  // namespace btdx::cli
