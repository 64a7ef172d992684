#include "extract/read_ahead.h"

namespace btdx::extract {

bool ReadAhead::Fill(const platform::ReadableFile& file, uint64_t begin, uint64_t end) {
  bytes_.clear();
  if (end < begin || end - begin > limit_) return false;
  bytes_.resize(static_cast<size_t>(end - begin));
  if (file.ReadAt(begin, bytes_) != static_cast<int64_t>(bytes_.size())) {
    bytes_.clear();
    return false;
  }
  begin_ = begin;
  return true;
}

std::optional<std::span<const char>> ReadAhead::Find(uint64_t offset, uint64_t size) const {
  if (offset < begin_ || offset - begin_ > bytes_.size()) return std::nullopt;
  const uint64_t at = offset - begin_;
  if (size > bytes_.size() - at) return std::nullopt;
  // Both fit in a size_t now: they are within the bytes held.
  return std::span<const char>(bytes_).subspan(static_cast<size_t>(at), static_cast<size_t>(size));
}

}  // namespace btdx::extract
