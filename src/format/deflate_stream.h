// zlib streams (RFC 1950) made from an entry's bytes: whole, or in chunks of
// fixed size that several workers deflate at once and that join into one
// stream, as pigz does. Each chunk is raw deflate, primed with the last
// 32 KiB of the chunk before it as its dictionary, and ends on a byte
// boundary (a sync flush), the last chunk with the stream's final block; the
// stream's header goes before the first chunk and the Adler-32 of all the
// bytes, combined from the chunks', after the last. The bytes depend only
// on the data, the level and the chunk size: never on which worker made
// which chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace btdx::format {

// The dictionary that a chunk takes from the one before it.
inline constexpr size_t kDeflateWindow = 32 * 1024;

// The two bytes that open a zlib stream deflated at `level` (0-9).
std::array<char, 2> ZlibHeader(int level);
// The four bytes that close it: the Adler-32 of the data, big-endian.
std::array<char, 4> ZlibTrailer(uint32_t adler);

uint32_t Adler32(std::span<const char> bytes, uint32_t adler = 1);
// The Adler-32 of A followed by B, from those of A and B and B's length
// (below 2 GiB).
uint32_t Adler32Combine(uint32_t first, uint32_t second, uint64_t secondLength);

// One worker's deflater, reused from chunk to chunk.
class ChunkDeflater {
 public:
  explicit ChunkDeflater(int level);
  ~ChunkDeflater();
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;

  // False when zlib could not set it up (no memory).
  bool ready() const { return ready_; }

  // Appends the raw deflate of `input` to `output`, primed with
  // `dictionary` (at most kDeflateWindow bytes, the end of the chunk before;
  // empty for the first). A last chunk ends the stream's blocks, any other
  // ends on a byte boundary. False when zlib fails.
  bool Deflate(std::span<const char> dictionary, std::span<const char> input, bool last,
               std::vector<char>& output);

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool ready_ = false;
};

}  // namespace btdx::format
