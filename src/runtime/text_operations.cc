#include "runtime/text_operations.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace btdx {

Text ToText(int32_t number) { return Text(std::to_string(number)); }

Text ToText(const ByteBuffer& buffer) {
  return TextFromBytes(buffer.Data(), buffer.Length());
}

Text TextFromBytes(const void* bytes, int32_t count) {
  if (count <= 0) return {};
  return Text(std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(count)));
}

int32_t TextLength(const Text& text) { return text.Length(); }

Text TextLeft(const Text& text, int32_t count) {
  if (count <= 0) return {};
  return Text(text.View().substr(0, static_cast<size_t>(count)));
}

Text TextRight(const Text& text, int32_t count) {
  if (count <= 0) return {};
  const int32_t kept = std::min(count, text.Length());
  return Text(text.View().substr(static_cast<size_t>(text.Length() - kept)));
}

Text SpaceText(int32_t count) {
  if (count <= 0) return {};
  return Text(std::string(static_cast<size_t>(count), ' '));
}

int32_t FindTextReverse(const Text& text, const Text& sought) {
  const int32_t length = text.Length();
  const int32_t soughtLength = sought.Length();
  if (length == 0 || soughtLength == 0 || soughtLength > length) return -1;
  for (int32_t candidate = length - soughtLength; candidate >= 0; --candidate) {
    if (std::strncmp(text.CString() + candidate, sought.CString(),
                     static_cast<size_t>(soughtLength)) == 0) {
      return candidate + 1;
    }
  }
  return -1;
}

TextArray SplitText(const Text& text, const Text& separator,
                    platform::CharacterStep step) {
  TextArray pieces;
  const std::string_view all = text.View();
  const std::string_view mark = separator.View();
  if (all.empty() || mark.empty()) {
    if (!all.empty()) pieces.Append(text);
    return pieces;
  }
  const bool doubleByte = step == platform::CharacterStep::kDoubleByteLead;
  size_t pieceStart = 0;
  size_t at = 0;
  while (at < all.size()) {
    if (all.compare(at, mark.size(), mark) == 0) {
      pieces.Append(Text(all.substr(pieceStart, at - pieceStart)));
      at += mark.size();
      pieceStart = at;
      continue;
    }
    if (doubleByte && static_cast<unsigned char>(all[at]) >= 0x80) {
      if (at + 1 == all.size()) break;  // a lead byte with nothing after it
      at += 2;
    } else {
      at += 1;
    }
  }
  if (pieceStart < all.size()) pieces.Append(Text(all.substr(pieceStart)));
  return pieces;
}

TextArray SplitText(const Text& text, const Text& separator) {
  return SplitText(text, separator, platform::SystemCharacterStep());
}

}  // namespace btdx
