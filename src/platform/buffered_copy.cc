/*
 * Moves bytes from a read function to a pending file in rounds, keeping each byte's distance from
 * the start. A failure on either side gives -1 and ends the copy, with earlier rounds already
 * written; `written` tells the sides apart.
 */
#include "platform/buffered_copy.h"

#include <algorithm>
#include <vector>

namespace platform {

BufferedCopy CopyThroughBufferTelling(const ReadAtFunction& readAt, uint64_t offset, uint64_t count,
                                      PendingFile& target, uint64_t targetOffset) {
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(count, 256 << 10)));
  BufferedCopy outcome;
  uint64_t copied = 0;
  while (copied < count) {
    // For 600 KiB the rounds ask for 256, 256 and 88 KiB.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count - copied, buffer.size()));
    const int64_t got = readAt(offset + copied, {buffer.data(), want});
    if (got < 0) {
      outcome.copied = -1;
      return outcome;
    }
    if (got == 0) break;
    // After a short read only the bytes obtained are written, and the next round goes on behind
    // them.
    outcome.written = target.WriteAt({buffer.data(), static_cast<size_t>(got)}, targetOffset + copied);
    if (!outcome.written.ok()) {
      outcome.copied = -1;
      return outcome;
    }
    copied += static_cast<uint64_t>(got);
  }
  outcome.copied = static_cast<int64_t>(copied);
  return outcome;
}

int64_t CopyThroughBuffer(const ReadAtFunction& readAt, uint64_t offset, uint64_t count,
                          PendingFile& target, uint64_t targetOffset) {
  return CopyThroughBufferTelling(readAt, offset, count, target, targetOffset).copied;
}

}  // namespace platform
