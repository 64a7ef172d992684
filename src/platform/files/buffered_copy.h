// Copying bytes into a pending file through a buffer of this process: the
// way every reader has, for when the system offers no copy in the kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/result.h"
#include "platform/files/pending_file.h"

namespace btdx::platform {

// Reads at an offset: the bytes obtained, 0 at the end, or why not.
using ReadAtFunction = std::function<btdx::Result<size_t>(uint64_t offset, std::span<char> buffer)>;

// Copies `count` bytes read from `offset` into `target` at `targetOffset`:
// the bytes copied (fewer than asked only at the end of what is read), or
// the error of the read or the write that failed.
btdx::Result<uint64_t> CopyThroughBuffer(const ReadAtFunction& readAt, uint64_t offset, uint64_t count,
                                         PendingFile& target, uint64_t targetOffset);

}  // namespace btdx::platform
