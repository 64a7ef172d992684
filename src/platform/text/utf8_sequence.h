// The one reading of UTF-8 that every part of the program shares: where a
// valid sequence starts a text, how long it is and which character it
// holds. Overlong forms, surrogates, values past U+10FFFF, stray
// continuation bytes and sequences cut short are not valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace btdx::platform {

// The length of the valid sequence at the start of `text` (1 to 4), with
// its character in `character`; 0 when `text` does not start with one.
inline size_t Utf8SequenceAt(std::string_view text, char32_t& character) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) {
    character = lead;
    return 1;
  }
  size_t length;
  char32_t smallest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, smallest = 0x80, character = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, smallest = 0x800, character = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, smallest = 0x10000, character = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    character = (character << 6) | (byte(i) & 0x3Fu);
  }
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  if (character < smallest || character > 0x10FFFF || surrogate) return 0;
  return length;
}

}  // namespace btdx::platform
