#include "extract/read_ahead.h"

namespace btdx::extract {

bool ReadAhead::Fill(const format::ByteSource& source, uint64_t begin, uint64_t end) {
  held_ = 0;
  if (end < begin || end - begin > limit_) return false;
  const auto count = static_cast<size_t>(end - begin);
  if (count > roomSize_) {
    room_ = std::make_unique_for_overwrite<char[]>(count);
    roomSize_ = count;
  }
  const std::span<char> into(room_.get(), count);
  const Result<size_t> got = source.ReadAt(begin, into);
  if (!got || got.value() != count) return false;
  held_ = count;
  begin_ = begin;
  return true;
}

std::optional<std::span<const char>> ReadAhead::Find(uint64_t offset, uint64_t size) const {
  // With 50 bytes held from 100, offset 140 finds 10 bytes but not 11; subtracting keeps huge
  // values from wrapping.
  if (offset < begin_ || offset - begin_ > held_) return std::nullopt;
  const uint64_t at = offset - begin_;
  if (size > held_ - at) return std::nullopt;
  // Both fit in a size_t now: they are within the bytes held.
  return std::span<const char>(room_.get(), held_).subspan(static_cast<size_t>(at), static_cast<size_t>(size));
}

}  // namespace btdx::extract
