// Positioned writes into a pending file, for writers that lay out a file
// out of order (an archive's records after its data).
#include <cerrno>
#include <system_error>
#include <unistd.h>

#include "platform/files/pending_file.h"
#include "platform/system/system_calls-posix.h"

namespace btdx::platform {

btdx::Status PendingFile::WriteAt(std::span<const char> bytes, uint64_t offset) {
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return FailureOf(put < 0 ? errno : EIO);
    bytes = bytes.subspan(static_cast<size_t>(put));
    offset += static_cast<uint64_t>(put);
  }
  return btdx::Ok();
}

btdx::Status PendingFile::SetLength(uint64_t length) {
  if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length)) != 0) {
    return FailureOf(errno);
  }
  return btdx::Ok();
}

}  // namespace btdx::platform
