// Copying a range of a byte source through a buffer of this process: the
// way every writer has, for sources that are no file of the system (an
// archive in memory, a caller's reader), where the kernel cannot copy.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/result.h"
#include "format/byte_source.h"

namespace btdx::format {

// Writes `count` bytes of `source` from `from` on through `write(bytes,
// at)`, at `to` on, in bounded pieces, calling `pieceDone(length)` after
// each (false stops the copy: kStopped). A source that ends early is
// damaged; a read that fails is an input/output error.
Status CopyThroughBuffer(const ByteSource& source, uint64_t from, uint64_t count, uint64_t to,
                         const std::function<Status(std::span<const char>, uint64_t)>& write,
                         const std::function<bool(uint64_t)>& pieceDone);

}  // namespace btdx::format
