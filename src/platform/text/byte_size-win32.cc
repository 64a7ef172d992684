#include "platform/text/byte_size.h"

#include <algorithm>

#include <windows.h>
#include <shlwapi.h>

namespace btdx::platform {

std::string FormatByteSize(int64_t size) {
  // 130 characters filled with blanks beforehand; the text is what stands
  // before the formatter's NUL.
  constexpr size_t kCapacity = 130;
  char buffer[kCapacity + 1];
  std::fill(buffer, buffer + kCapacity, ' ');
  buffer[kCapacity] = '\0';
  ::StrFormatByteSize64A(size, buffer, kCapacity);
  return std::string(buffer);
}

}  // namespace btdx::platform
