// Walks the name table of an archive straight from the file, through a
// window of fixed size, so that a table of any length costs the same memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "format/byte_source.h"

namespace btdx::format {

class NameTableReader {
 public:
  // The table lies at [start, start + length) of `source`.
  NameTableReader(const ByteSource& source, uint64_t start, uint64_t length);

  // Reads up to `count` names in table order and hands each, cut at its first
  // NUL, to `take`. The number of names read: fewer than `count` when a
  // length is 0 or the table runs out first (the last name may be cut short
  // by the end of the table; a length field must be followed by at least one
  // byte). An error only when the file cannot be read.
  Result<uint32_t> Read(uint32_t count, const std::function<void(std::string_view)>& take);

  // Whether the last Read stopped short at the end of the table (the file
  // ends there) rather than at a length of 0.
  bool ranOut() const { return ranOut_; }

 private:
  // Up to `count` bytes of the table from `at` on; fewer at its end. Asked
  // twice a name: the window holds them nearly always, and that case stays
  // here, short; reading the window anew is out of line.
  Result<std::string_view> View(uint64_t at, size_t count) {
    const uint64_t end = std::min<uint64_t>(at + count, length_);
    if (at >= end) return std::string_view();
    if (at < windowAt_ || end > windowAt_ + windowLength_) return ViewAfterRefill(at, end);
    return Held(at, end);
  }
  Result<std::string_view> ViewAfterRefill(uint64_t at, uint64_t end);
  // The bytes of [at, end) that the window holds.
  std::string_view Held(uint64_t at, uint64_t end) const {
    const auto from = static_cast<size_t>(at - windowAt_);
    return std::string_view(window_.data() + from,
                            std::min<size_t>(static_cast<size_t>(end - at), windowLength_ - from));
  }

  const ByteSource& source_;
  uint64_t start_;
  uint64_t length_;
  std::vector<char> window_;
  uint64_t windowAt_ = 0;    // table position of window_[0]
  size_t windowLength_ = 0;  // bytes of window_ that hold the table
  bool ranOut_ = false;
};

}  // namespace btdx::format
