#include "lib/borrowed_source.h"

#include <algorithm>
#include <cstring>

namespace btdx::lib {

Result<size_t> BorrowedSource::ReadAt(uint64_t offset, std::span<char> buffer) const {
  if (offset >= bytes_.size()) return size_t{0};
  const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes_.size() - offset));
  if (count > 0) std::memcpy(buffer.data(), bytes_.data() + offset, count);
  return count;
}

}  // namespace btdx::lib
