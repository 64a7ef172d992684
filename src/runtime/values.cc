#include "runtime/values.h"

#include "frame/fatal_errors.h"

namespace btdx {

ByteBuffer::ByteBuffer(const void* bytes, int32_t count) { Append(bytes, count); }

void ByteBuffer::Append(const void* bytes, int32_t count) {
  if (count <= 0) return;
  const auto* first = static_cast<const uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), first, first + count);
}

void TextArray::Resize(int32_t count) {
  if (count < 0) RaiseRuntimeError(kNegativeArraySize);
  elements_.resize(static_cast<size_t>(count));
}

}  // namespace btdx
