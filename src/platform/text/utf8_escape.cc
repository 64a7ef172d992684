#include "platform/text/utf8_escape.h"

#include "platform/text/utf8_sequence.h"

#include <cstdint>

namespace btdx::platform {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

void AppendUtf8(std::string& out, char32_t c) {
  const auto put = [&](uint32_t v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string DecodeUtf8Escaped(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c = 0;
    const size_t length = Utf8SequenceAt(bytes, c);
    if (length == 0) {
      units.push_back(static_cast<char16_t>(kEscapeBase + static_cast<uint8_t>(bytes[0])));
      bytes.remove_prefix(1);
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
    bytes.remove_prefix(length);
  }
  return units;
}

std::string EncodeUtf8Escaped(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
      bytes.push_back(static_cast<char>(u - kEscapeBase));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() &&
               units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      AppendUtf8(bytes, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      // Other lone surrogates have no UTF-8 form; their generalised encoding
      // keeps the conversion total.
      AppendUtf8(bytes, u);
    }
  }
  return bytes;
}

}  // namespace btdx::platform
