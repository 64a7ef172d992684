// The Windows ANSI code pages: every byte of 0x80 or above leads a
// double-byte character, and conversion is the system's own.
#include "platform/text/code_page.h"

#include <windows.h>

namespace btdx::platform {

CharacterStep SystemCharacterStep() { return CharacterStep::kDoubleByteLead; }

size_t SystemCharacterBytes(std::string_view text) {
  if (text.size() < 2 || text[1] == '\0' || !::IsDBCSLeadByte(static_cast<BYTE>(text[0]))) return 1;
  if (text[1] != '\\' && text[1] != '/') return 2;
  // A separator's byte joins the lead byte only as a character of the code
  // page (0x5C ends some GBK characters; 0x2F ends none): else the system
  // reads the lead byte alone, and the separator separates.
  return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), 2, nullptr, 0) == 1 ? 2 : 1;
}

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
