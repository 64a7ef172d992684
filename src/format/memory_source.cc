#include "format/memory_source.h"

#include <algorithm>

namespace btdx::format {

Result<size_t> MemorySource::ReadAt(uint64_t offset, std::span<char> buffer) const {
  if (offset >= bytes_.size()) return size_t{0};
  const auto at = static_cast<size_t>(offset);
  const size_t count = std::min(buffer.size(), bytes_.size() - at);
  std::copy_n(bytes_.data() + at, count, buffer.data());
  return count;
}

}  // namespace btdx::format
