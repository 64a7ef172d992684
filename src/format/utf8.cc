#include "format/utf8.h"

#include <cstdint>

#include "platform/text/utf8_sequence.h"

namespace btdx::format {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t character;
    const size_t length = platform::Utf8SequenceAt(bytes, character);
    if (length == 0) {
      text += kReplacement;
      // Only one byte is dropped, so decoding resumes right behind it: E2 82 41 gives two
      // replacements and then "A".
      bytes.remove_prefix(1);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

bool IsUtf8BeyondAscii(std::string_view bytes) {
  bool beyond = false;
  while (!bytes.empty()) {
    char32_t character;
    const size_t length = platform::Utf8SequenceAt(bytes, character);
    if (length == 0) return false;
    beyond = beyond || length > 1;
    bytes.remove_prefix(length);
  }
  return beyond;
}

std::string EscapedForTerminal(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto escape = [&](std::string_view raw) {
    for (const char c : raw) text += "\\x" + HexOf(std::string_view(&c, 1));
  };
  while (!bytes.empty()) {
    char32_t character = 0;
    size_t length = platform::Utf8SequenceAt(bytes, character);
    const bool control = character < 0x20 || (character >= 0x7F && character <= 0x9F);
    if (length == 0) length = 1;
    // A valid sequence of one byte is below 0x80, so this picks out just the bytes that did not
    // decode.
    if (length == 1 && static_cast<uint8_t>(bytes[0]) >= 0x80) {
      escape(bytes.substr(0, 1));
    } else if (control) {
      // A C1 control takes two bytes, and both are escaped: U+0085 becomes "\xc2\x85".
      escape(bytes.substr(0, length));
    } else {
      text.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return text;
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Unsigned first, because a negative char would shift to a negative index.
    const auto b = static_cast<uint8_t>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

}  // namespace btdx::format
