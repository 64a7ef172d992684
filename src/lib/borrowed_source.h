// Bytes in the caller's memory, as a byte source: the caller keeps them
// valid and unchanged until the archive that reads them is closed, so
// opening copies nothing.
#pragma once

#include <span>

#include "format/byte_source.h"

namespace btdx::lib {

class BorrowedSource final : public format::ByteSource {
 public:
  explicit BorrowedSource(std::span<const char> bytes) : bytes_(bytes) {}

  Result<uint64_t> size() const override { return uint64_t{bytes_.size()}; }
  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const override;

 private:
  std::span<const char> bytes_;
};

}  // namespace btdx::lib
