#include "platform/system/system_message-win32.h"

#include <windows.h>

#include "platform/text/utf8_text-win32.h"

namespace btdx::platform {

std::string SystemMessage(uint32_t code) {
  wchar_t text[512];
  // English where the system has it, as every other message of the program is.
  DWORD length = 0;
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, code, language, text, sizeof text / sizeof text[0],
                              nullptr);
    if (length != 0) break;
  }
  std::string message =
      length == 0 ? std::string() : Utf8FromWide(std::u16string_view(
                                        reinterpret_cast<const char16_t*>(text), length));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(code) : message;
}

btdx::Error FailureOf(uint32_t code) {
  constexpr uint32_t kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW lacks
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == kDiskQuotaExceeded) {
    return btdx::Error::NoSpace(SystemMessage(code));
  }
  return btdx::Error::Io(SystemMessage(code));
}

}  // namespace btdx::platform
