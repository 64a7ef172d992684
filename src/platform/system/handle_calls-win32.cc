#include "platform/system/handle_calls-win32.h"

#include <algorithm>
#include <string>

namespace btdx::platform {

std::filesystem::path FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

int64_t ReadAtOffset(HANDLE file, uint64_t offset, std::span<char> buffer) {
  size_t obtained = 0;
  while (obtained < buffer.size()) {
    const uint64_t at = offset + obtained;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const auto count = static_cast<DWORD>(std::min<size_t>(buffer.size() - obtained, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file, buffer.data() + obtained, count, &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    obtained += got;
  }
  return static_cast<int64_t>(obtained);
}

}  // namespace btdx::platform
