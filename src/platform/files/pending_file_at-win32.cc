// Positioned writes into a pending file, for writers that lay out a file
// out of order (an archive's records after its data).
#include <windows.h>

#include <algorithm>

#include "platform/files/pending_file.h"
#include "platform/system/system_message-win32.h"

namespace btdx::platform {

btdx::Status PendingFile::WriteAt(std::span<const char> bytes, uint64_t offset) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  while (!bytes.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto count = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), count, &written, &at)) {
      return FailureOf(::GetLastError());
    }
    if (written == 0) return btdx::Error::Io("nothing could be written");
    bytes = bytes.subspan(written);
    offset += written;
  }
  return btdx::Ok();
}

btdx::Status PendingFile::SetLength(uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!::SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileEndOfFileInfo, &end,
                                    sizeof end)) {
    return FailureOf(::GetLastError());
  }
  return btdx::Ok();
}

}  // namespace btdx::platform
