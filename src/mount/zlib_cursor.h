// zlib's cursor: it stops after each deflate block, and saves only there,
// as the bits of the stream's last byte still to be read, the checksum so
// far and the last 32 KiB of output. A resumed cursor inflates raw deflate
// data and checks the stream's trailing Adler-32 itself.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>

#include "mount/stream_cursor.h"

namespace btdx::mount {

class ZlibCursor final : public StreamCursor {
 public:
  // Null without memory.
  static std::unique_ptr<ZlibCursor> Start();
  // Null when `saved` is not what Save gave, or without memory.
  static std::unique_ptr<ZlibCursor> Resume(std::string_view saved);

  explicit ZlibCursor(bool raw);
  ~ZlibCursor() override;
  ZlibCursor(const ZlibCursor&) = delete;
  ZlibCursor& operator=(const ZlibCursor&) = delete;

  format::Inflater::Step Inflate(std::span<const char> input, std::span<char> output) override;
  std::string Save() const override;

 private:
  // After a raw stream's last block: its Adler-32, taken from `input`.
  format::Inflater::Step TakeTrailer(std::span<const char> input, format::Inflater::Step step);

  z_stream z_{};
  bool ready_ = false;
  const bool raw_;              // resumed: raw deflate, the checksum kept here
  uint32_t check_ = 1;          // raw: the Adler-32 of the output so far
  bool betweenBlocks_ = false;  // the last call stopped after a block, not the last one
  unsigned char lastByte_ = 0;  // the last input byte taken
  bool blocksDone_ = false;     // raw: the last block is done, the trailer is due
  std::array<unsigned char, 4> trailer_{};
  size_t trailerHave_ = 0;
};

}  // namespace btdx::mount
