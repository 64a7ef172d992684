// A sink for entry bytes that keeps them, notes the largest piece it was
// handed, and can refuse after a given number of bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "format/byte_sink.h"

namespace btdx::testing {

class CollectingSink : public format::ByteSink {
 public:
  CollectingSink() = default;
  explicit CollectingSink(uint64_t refuseAfter) : refuseAfter_(refuseAfter) {}

  bool Write(std::span<const char> bytes) override {
    if (bytes_.size() + bytes.size() > refuseAfter_) return false;
    bytes_.append(bytes.data(), bytes.size());
    largestPiece_ = std::max(largestPiece_, bytes.size());
    ++pieces_;
    return true;
  }

  const std::string& bytes() const { return bytes_; }
  size_t largestPiece() const { return largestPiece_; }
  size_t pieces() const { return pieces_; }

 private:
  uint64_t refuseAfter_ = std::numeric_limits<uint64_t>::max();
  std::string bytes_;
  size_t largestPiece_ = 0;
  size_t pieces_ = 0;
};

}  // namespace btdx::testing
