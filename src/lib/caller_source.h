// The caller's reader, as a byte source: its read_at callback asked for
// each read, from whichever thread reads, and its release callback told
// once when the source goes.
#pragma once

#include <cstdint>

#include "btdx/btdx.h"
#include "format/byte_source.h"

namespace btdx::lib {

class CallerSource final : public format::ByteSource {
 public:
  CallerSource(uint64_t size, btdx_read_at_fn readAt, btdx_release_fn release, void* user)
      : size_(size), readAt_(readAt), release_(release), user_(user) {}
  ~CallerSource() override;

  Result<uint64_t> size() const override { return size_; }
  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const override;

 private:
  uint64_t size_;
  btdx_read_at_fn readAt_;
  btdx_release_fn release_;
  void* user_;
};

}  // namespace btdx::lib
