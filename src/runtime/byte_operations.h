// Making and cutting byte buffers. Out-of-range counts and positions give
// the empty buffer instead of failing.
#pragma once

#include <cstdint>

#include "runtime/values.h"

namespace btdx {

ByteBuffer BlankBytes(int32_t count);  // `count` zero bytes
ByteBuffer BytesLeft(const ByteBuffer& buffer, int32_t count);
// `count` bytes from the 1-based `start` on, fewer where the buffer ends.
ByteBuffer BytesMid(const ByteBuffer& buffer, int32_t start, int32_t count);

}  // namespace btdx
