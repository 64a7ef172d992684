// The stored bytes of several small entries that lie side by side in the
// archive, read in one go: a small file then costs no read of its own, and
// a tree of many small files is written with fewer calls to the system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "format/byte_source.h"

namespace btdx::extract {

class ReadAhead {
 public:
  // At most `limit` bytes are held at once.
  explicit ReadAhead(uint64_t limit) : limit_(limit) {}

  // Reads the bytes of `source` from `begin` up to `end` (at most the limit)
  // in place of what was held. False, holding nothing, when the read fails
  // or the source ends first: the entries then read their bytes one by one.
  bool Fill(const format::ByteSource& source, uint64_t begin, uint64_t end);

  // The `size` bytes at `offset`, when all of them are held.
  std::optional<std::span<const char>> Find(uint64_t offset, uint64_t size) const;

 private:
  uint64_t limit_;
  // Never cleared, and taken anew only for a fill larger than any before:
  // each fill reads over what the one before left, so that a fill pays
  // neither for zeroing its bytes nor, after the first, for fresh pages.
  std::unique_ptr<char[]> room_;
  size_t roomSize_ = 0;
  size_t held_ = 0;     // bytes of room_ that hold the file's bytes
  uint64_t begin_ = 0;  // where the held bytes start in the file
};

}  // namespace btdx::extract
