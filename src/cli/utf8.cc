/*
 * Turns arbitrary bytes into text that is valid UTF-8, or into hex digits. ValidUtf8 walks the
 * input with SequenceLength, copying valid sequences and replacing what is not, so it loses the
 * bad bytes; HexOf keeps every byte, as two digits.
 */
#include "cli/utf8.h"

#include <cstdint>

namespace btdx::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid sequence that starts `text`, or 0.
size_t SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // `text` must not be empty; ValidUtf8 calls this only while bytes remain.
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t low, high;  // range of the code point for this length
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, low = 0x80, high = 0x7FF;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, low = 0x800, high = 0xFFFF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, low = 0x10000, high = 0x10FFFF;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Keeps the payload bits of the lead byte: the mask is 0x1F for length 2, 0x0F for 3 and 0x07
  // for 4.
  uint32_t point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the last code point: E0 80 80 decodes to 0,
  // below 0x800.
  if (point < low || point > high || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const size_t length = SequenceLength(bytes);
    if (length == 0) {
      text += kReplacement;
      // Skips one byte only, so a good character after a bad byte survives: E4 41 gives a
      // replacement and then "A".
      bytes.remove_prefix(1);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

}  // namespace btdx::cli
