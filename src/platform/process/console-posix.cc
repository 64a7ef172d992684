#include "platform/process/console.h"

#include <cerrno>
#include <unistd.h>

namespace btdx::platform {

namespace {

int64_t WriteTo(int descriptor, const void* bytes, uint32_t count) {
  for (;;) {
    const ssize_t written = ::write(descriptor, bytes, count);
    if (written >= 0) return written;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

int64_t WriteStandardOutput(const void* bytes, uint32_t count) {
  return WriteTo(STDOUT_FILENO, bytes, count);
}

int64_t WriteStandardError(const void* bytes, uint32_t count) {
  return WriteTo(STDERR_FILENO, bytes, count);
}

std::optional<std::string> ReadConsoleBytes(uint32_t capacity) {
  // A console read fails when input is redirected; a terminal is the console.
  if (!::isatty(STDIN_FILENO)) return std::nullopt;
  std::string buffer(capacity, '\0');
  ssize_t got;
  do {
    got = ::read(STDIN_FILENO, buffer.data(), capacity);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  buffer.resize(static_cast<size_t>(got));
  return buffer;
}

}  // namespace btdx::platform
