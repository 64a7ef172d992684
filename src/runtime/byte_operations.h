// Making and cutting byte buffers. Out-of-range counts and positions give
// the empty buffer instead of failing.
#pragma once

#include <cstdint>

#include "runtime/values.h"

namespace btdx {

ByteBuffer BlankBytes(int32_t count);  // `count` zero bytes

// The little-endian value of `width` bytes (at most 8) from the 0-based
// `start` on; bytes beyond the buffer count as zero.
uint64_t LittleEndianAt(const ByteBuffer& buffer, int64_t start, int32_t width);
ByteBuffer BytesLeft(const ByteBuffer& buffer, int32_t count);
// `count` bytes from the 1-based `start` on, fewer where the buffer ends.
ByteBuffer BytesMid(const ByteBuffer& buffer, int32_t start, int32_t count);

}  // namespace btdx
