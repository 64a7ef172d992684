#include "platform/files/readable_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/system/handle_calls-win32.h"
#include "platform/files/long_path-win32.h"
#include "platform/system/system_message-win32.h"

namespace btdx::platform {
namespace {

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

// Others may go on reading, writing and deleting the file meanwhile, as the
// unpacker lets them.
btdx::Result<ReadableFile> ReadableFile::Open(const std::filesystem::path& path) {
  const std::u16string longPath = LongPathOf(path.u16string());
  const HANDLE handle = ::CreateFileW(
      reinterpret_cast<const wchar_t*>(longPath.c_str()), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Nothing at the path is told apart from a file that refuses to open.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return btdx::Error::NotFound(SystemMessage(error));
    }
    return btdx::Error::Io(SystemMessage(error));
  }
  return ReadableFile(reinterpret_cast<FileHandle>(handle));
}

btdx::Result<uint64_t> ReadableFile::size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Native(handle_), &size)) return btdx::Error::Io(SystemMessage(::GetLastError()));
  return static_cast<uint64_t>(size.QuadPart);
}

// Each read carries its offset in an OVERLAPPED block: no shared position is
// consulted, so threads may read the same handle at once.
btdx::Result<size_t> ReadableFile::ReadAt(uint64_t offset, std::span<char> buffer) const {
  const int64_t got = ReadAtOffset(Native(handle_), offset, buffer);
  if (got < 0) return btdx::Error::Io(SystemMessage(::GetLastError()));
  return static_cast<size_t>(got);
}

}  // namespace btdx::platform
