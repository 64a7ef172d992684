#include "platform/files/buffered_copy.h"

#include <algorithm>
#include <vector>

namespace btdx::platform {

btdx::Result<uint64_t> CopyThroughBuffer(const ReadAtFunction& readAt, uint64_t offset, uint64_t count,
                                         PendingFile& target, uint64_t targetOffset) {
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(count, 256 << 10)));
  uint64_t copied = 0;
  while (copied < count) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count - copied, buffer.size()));
    const btdx::Result<size_t> got = readAt(offset + copied, {buffer.data(), want});
    if (!got) return got.error();
    if (got.value() == 0) break;
    if (btdx::Status written = target.WriteAt({buffer.data(), got.value()}, targetOffset + copied); !written) {
      return written.error();
    }
    copied += got.value();
  }
  return copied;
}

}  // namespace btdx::platform
