/*
 * Makes the pieces of a zlib stream: header, raw deflate chunks and checksum trailer. A
 * ChunkDeflater sets up one z_stream and resets it for each chunk, so that a chunk takes nothing
 * from the one before except the dictionary passed in. The caller joins the pieces in order.
 */
#include "format/deflate_stream.h"

#include <zlib.h>

#include <algorithm>

namespace btdx::format {

struct ChunkDeflater::State {
  z_stream stream{};
};

std::array<char, 2> ZlibHeader(int level) {
  // The header's level field, as zlib itself sets it.
  const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const unsigned cmf = 0x78;  // deflate, 32 KiB window
  unsigned flg = levelFlags << 6;
  // The two bytes, read as one big-endian number, must divide by 31. At level 6, flg starts as
  // 0x80: 0x7880 leaves 3, so 28 is added and flg becomes 0x9C.
  flg += 31 - (cmf * 256 + flg) % 31;
  return {static_cast<char>(cmf), static_cast<char>(flg)};
}

std::array<char, 4> ZlibTrailer(uint32_t adler) {
  return {static_cast<char>(adler >> 24), static_cast<char>((adler >> 16) & 0xFF),
          static_cast<char>((adler >> 8) & 0xFF), static_cast<char>(adler & 0xFF)};
}

uint32_t Adler32(std::span<const char> bytes, uint32_t adler) {
  const auto* at = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  uLong value = adler;
  while (left > 0) {
    // zlib counts in 32 bits, so long input goes in pieces of at most 1 GiB.
    const auto piece = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    value = adler32(value, at, piece);
    at += piece;
    left -= piece;
  }
  return static_cast<uint32_t>(value);
}

uint32_t Adler32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  // A chunk's length: far below the 2 GiB that z_off_t holds on every system.
  return static_cast<uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

ChunkDeflater::ChunkDeflater(int level) : state_(std::make_unique<State>()) {
  // Negative window bits ask for raw deflate, without a header and trailer around each chunk.
  ready_ = deflateInit2(&state_->stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

ChunkDeflater::~ChunkDeflater() {
  if (ready_) deflateEnd(&state_->stream);
}

bool ChunkDeflater::Deflate(std::span<const char> dictionary, std::span<const char> input,
                            bool last, std::vector<char>& output) {
  z_stream& stream = state_->stream;
  // The reset also drops a dictionary, so it must come before the new one is set.
  if (deflateReset(&stream) != Z_OK) return false;
  if (!dictionary.empty() &&
      deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                           static_cast<uInt>(dictionary.size())) != Z_OK) {
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  const size_t start = output.size();
  // The bound and the flush's few bytes: one call does it all, mostly.
  output.resize(start + deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
  size_t produced = start;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    if (produced == output.size()) output.resize(output.size() + 64 * 1024);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
    stream.avail_out = static_cast<uInt>(output.size() - produced);
    const int result = deflate(&stream, flush);
    produced = output.size() - stream.avail_out;
    if (result == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that no progress was possible, not that the stream is broken.
    if (result != Z_OK && result != Z_BUF_ERROR) return false;
    // Room left over shows that the flush is complete; a full buffer may leave bytes pending
    // inside zlib, so another round follows.
    if (!last && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  output.resize(produced);
  return true;
}

}  // namespace btdx::format
