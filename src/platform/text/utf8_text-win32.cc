#include "platform/text/utf8_text-win32.h"

#include <windows.h>

namespace btdx::platform {

std::string Utf8FromWide(std::u16string_view wide) {
  if (wide.empty() || wide.size() > 0x7FFFFFFF) return {};
  const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
  const auto length = static_cast<int>(wide.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, units, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, units, length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::u16string WideFromUtf8(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > 0x7FFFFFFF) return {};
  const auto length = static_cast<int>(utf8.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<size_t>(units), u'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length,
                        reinterpret_cast<wchar_t*>(wide.data()), units);
  return wide;
}

}  // namespace btdx::platform
