// Bytes held in memory, as a byte source: an archive made or received by the
// program itself opens without a file. The source owns its bytes, so they
// live as long as the archive that reads them.
#pragma once

#include <string>

#include "format/byte_source.h"

namespace btdx::format {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

  Result<uint64_t> size() const override { return uint64_t{bytes_.size()}; }
  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const override;

 private:
  std::string bytes_;
};

}  // namespace btdx::format
