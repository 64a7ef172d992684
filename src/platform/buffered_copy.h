// Copying bytes into a pending file through a buffer of this process: the
// way every reader has, for when the system offers no copy in the kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/result.h"
#include "platform/pending_file.h"

namespace platform {

// Reads at an offset: the bytes obtained, 0 at the end, or -1 on failure.
using ReadAtFunction = std::function<int64_t(uint64_t offset, std::span<char> buffer)>;

// Copies `count` bytes read from `offset` into `target` at `targetOffset`:
// the bytes copied (fewer than asked only at the end of what is read), or
// -1 when reading or writing failed.
int64_t CopyThroughBuffer(const ReadAtFunction& readAt, uint64_t offset, uint64_t count,
                          PendingFile& target, uint64_t targetOffset);

// What a copy that tells its two sides apart came to.
struct BufferedCopy {
  int64_t copied = 0;    // as CopyThroughBuffer says, -1 when reading failed
  btdx::Status written = btdx::Ok();  // not done: a write failed, and why (a full disk)
};

// CopyThroughBuffer, saying which side failed.
BufferedCopy CopyThroughBufferTelling(const ReadAtFunction& readAt, uint64_t offset, uint64_t count,
                                      PendingFile& target, uint64_t targetOffset);

}  // namespace platform
