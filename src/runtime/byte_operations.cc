/*
 * Creates zeroed buffers and decodes or copies ranges of existing ones, with bounds checked before
 * a byte is touched.
 */
#include "runtime/byte_operations.h"

#include <algorithm>

namespace btdx {

ByteBuffer BlankBytes(int32_t count) {
  if (count <= 0) return {};
  return ByteBuffer(std::vector<uint8_t>(static_cast<size_t>(count)));
}

uint64_t LittleEndianAt(const ByteBuffer& buffer, int64_t start, int32_t width) {
  uint64_t value = 0;
  // Goes from the highest byte down, so the bytes 34 12 give 0x12 and then 0x1234.
  for (int64_t at = start + width - 1; at >= start; --at) {
    const bool inside = at >= 0 && at < buffer.Length();
    value = (value << 8) | (inside ? buffer[static_cast<int32_t>(at)] : 0u);
  }
  return value;
}

ByteBuffer BytesLeft(const ByteBuffer& buffer, int32_t count) {
  if (buffer.IsEmpty() || count <= 0) return {};
  return ByteBuffer(buffer.Data(), std::min(count, buffer.Length()));
}

ByteBuffer BytesMid(const ByteBuffer& buffer, int32_t start, int32_t count) {
  const int64_t length = buffer.Length();
  if (length == 0 || count <= 0 || int64_t{start} - 1 > length) return {};
  const int64_t first = std::max(start, 1);
  // Of 10 bytes, start 9 with count 5 yields 2. A start of 11 passes the first check but leaves 0
  // here.
  const int64_t taken = std::min<int64_t>(count, length - first + 1);
  if (taken <= 0) return {};
  return ByteBuffer(buffer.Data() + (first - 1), static_cast<int32_t>(taken));
}

}  // namespace btdx
