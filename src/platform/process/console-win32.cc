#include "platform/process/console.h"

#include <windows.h>

namespace btdx::platform {
namespace {

// The handle is taken anew at every call: it may change while the program
// runs, and it is never closed here.
int64_t WriteToStandardHandle(DWORD which, const void* bytes, uint32_t count) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return -1;
  DWORD written = 0;
  if (!::WriteFile(handle, bytes, count, &written, nullptr)) return -1;
  return written;
}

}  // namespace

int64_t WriteStandardOutput(const void* bytes, uint32_t count) {
  return WriteToStandardHandle(STD_OUTPUT_HANDLE, bytes, count);
}

int64_t WriteStandardError(const void* bytes, uint32_t count) {
  return WriteToStandardHandle(STD_ERROR_HANDLE, bytes, count);
}

std::optional<std::string> ReadConsoleBytes(uint32_t capacity) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) return std::nullopt;
  std::string buffer(capacity, '\0');
  DWORD got = 0;
  // Fails at once when standard input is a file or a pipe, not a console.
  if (!::ReadConsoleA(input, buffer.data(), capacity, &got, nullptr)) return std::nullopt;
  buffer.resize(got);
  return buffer;
}

}  // namespace btdx::platform
