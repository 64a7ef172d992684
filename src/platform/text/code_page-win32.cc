// The Windows ANSI code pages: every byte of 0x80 or above leads a
// double-byte character, and conversion is the system's own.
#include "platform/text/code_page.h"

#include <windows.h>

namespace btdx::platform {

CharacterStep SystemCharacterStep() { return CharacterStep::kDoubleByteLead; }

std::u16string MultiByteToWide(std::string_view bytes, uint32_t codePage) {
  // A text ends at its first zero byte, as the system's NUL-terminated
  // conversion sees it.
  bytes = bytes.substr(0, bytes.find('\0'));
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return {};
  const auto length = static_cast<int>(bytes.size());
  const int units = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<size_t>(units), u'\0');
  const int converted = ::MultiByteToWideChar(codePage, 0, bytes.data(), length,
                                              reinterpret_cast<wchar_t*>(wide.data()), units);
  if (converted <= 0) return {};
  wide.resize(static_cast<size_t>(converted));
  return wide;
}

}  // namespace btdx::platform
